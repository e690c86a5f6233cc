#!/usr/bin/env bash
# Mid-run, the window shows the canvas the program drew, at x = 1, y = 0 of
# its client area. The About box pauses the run and records the canvas.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
dir=$(work_folder screenshot)
use_home "$dir"
sox "$DEMO" "$DEMO" "$DEMO" "$DEMO" "$DEMO" "$DEMO" "$DEMO" "$DEMO" "$dir/long.wav"
cd "$dir"
MORVANE_ABOUT_SNAPSHOT="$dir/canvas.png" start_program "$dir" "$dir/long.wav"
pid=$PROGRAM_PID
window=$(wait_window '^ZX Morvane Tool v2.0$') || fail "no main window"
sleep 0.4
kill -0 "$pid" 2>/dev/null || fail "the run was over before the About box could open"
keys_to "$window" alt+h
sleep 0.3
xdotool key a
about=$(wait_window '^About$') || fail "no About box"
xdotool windowmove "$about" 1000 850
sleep 1
import -window root "$dir/screen.png"
[[ -s $dir/canvas.png ]] || fail "no canvas picture was written"
eval "$(xdotool getwindowgeometry --shell "$window")"
"$MATCH_CANVAS" "$dir/screen.png" "$dir/canvas.png" "$X" "$Y" || fail "the window does not show the canvas"
keys_to "$about" Return
sleep 0.5
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
check_program_stderr "$dir"
