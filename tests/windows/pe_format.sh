#!/usr/bin/env bash
# Morvane.exe is a 32-bit GUI program for Intel 80386 that needs no DLL
# beyond the ones every Windows has.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
OBJDUMP=${OBJDUMP:-i686-w64-mingw32-objdump}
command -v "$OBJDUMP" >/dev/null || skip "$OBJDUMP is not installed (run scripts/setup)"
[[ -f $MORVANE_EXE ]] || fail "$MORVANE_EXE was not built"

headers=$("$OBJDUMP" -p "$MORVANE_EXE")
grep -q 'file format pei-i386' <<<"$headers" || fail "not a PE32 image for i386"
grep -Eq '^Magic[[:space:]]+010b' <<<"$headers" || fail "optional header is not PE32 (magic 010b)"
grep -Eq '^Subsystem[[:space:]]+00000002' <<<"$headers" || fail "subsystem is not the Windows GUI (2)"
file_header=$("$OBJDUMP" -f "$MORVANE_EXE")
grep -q 'architecture: i386' <<<"$file_header" || fail "architecture is not i386"

# Only DLLs of Windows itself: no libgcc, libstdc++ or winpthread beside the exe
# (shlwapi.dll: path calls of libmpg123).
mapfile -t dlls < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u)
((${#dlls[@]} > 0)) || fail "no import table found"
for dll in "${dlls[@]}"; do
  case $dll in
    kernel32.dll | user32.dll | gdi32.dll | comdlg32.dll | msvcrt.dll | advapi32.dll | shell32.dll | shlwapi.dll) ;;
    *) fail "imports $dll, which is not a system DLL" ;;
  esac
done
for needed in kernel32.dll user32.dll gdi32.dll comdlg32.dll; do
  [[ " ${dlls[*]} " == *" $needed "* ]] || fail "does not import $needed"
done
echo "imports: ${dlls[*]}"

# The resources the window needs are in the file.
resources=$(wrestool -l "$MORVANE_EXE" 2>/dev/null) || skip "wrestool (icoutils) is missing"
for resource in '--type=14 --name=107' '--type=14 --name=108' '--type=4 --name=109' '--type=5 --name=103' \
  '--type=6 --name=7'; do
  grep -q -- "$resource " <<<"$resources" || fail "resource $resource is missing"
done
