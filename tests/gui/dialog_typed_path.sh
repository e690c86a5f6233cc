#!/usr/bin/env bash
# A path typed into the open dialog at once, without asking for the location
# entry first, opens that recording: the program decodes it, ends by itself,
# and GTK has nothing to complain about on standard error.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
dir=$(work_folder dialog_typed_path)
use_home "$dir"
cp "$DEMO" "$dir/demo.wav"
cd "$dir"
start_program "$dir"
pid=$PROGRAM_PID
dialog=$(wait_window '^Open$') || fail "no open dialog"
focus "$dialog"
xdotool type --delay 0 "$dir/demo.wav"
xdotool key Return
expect_own_exit "$pid" 60 "$dir.stuck.png"
grep -q 'Checksum' "$dir/demo/Log.txt" || fail "the typed path was not decoded"
check_program_stderr "$dir"
echo "typed path decoded: $(ls "$dir/demo" | tr '\n' ' ')"
