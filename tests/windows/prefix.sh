#!/usr/bin/env bash
# Makes the Wine prefix that the other Windows tests share.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
command -v wine >/dev/null || skip "wine is not installed (run scripts/setup)"
export WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
rm -rf "$WINEPREFIX"
mkdir -p "$(dirname "$WINEPREFIX")"
wineboot --init >/dev/null 2>&1 || fail "wineboot could not make $WINEPREFIX"
wineserver --wait
[[ -d $WINEPREFIX/drive_c/windows ]] || fail "$WINEPREFIX has no drive C:"
