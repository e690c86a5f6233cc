#!/usr/bin/env bash
# A run without a window loads no window system: neither GTK nor the window
# module, whatever it decodes or writes.
# Usage: headless.sh <morvane> <make_test_tap> <work>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$1" "$2" "$3"

render_set screen rec.wav
for options in "" "--repair --json" "--version" "--help"; do
  read -r -a args <<<"$options"
  set +e
  LD_DEBUG=files "$MORVANE" --no-window --output-dir out "${args[@]}" rec.wav >run.out 2>run.debug
  set -e
  grep -q "calling init" run.debug || fail "LD_DEBUG gave nothing to check (options '$options')"
  if grep -E "file=[^ ]*(libgtk|libgdk|morvane-gtk)" run.debug | head -3 >loaded.txt && [[ -s loaded.txt ]]; then
    cat loaded.txt >&2
    fail "a run without a window (options '$options') loaded the window system"
  fi
done
check_records screen.tap out/rec
echo "PASS: headless"
