#!/usr/bin/env bash
# Exit from the menu in the middle of a run ends the process at once; every
# TAP record and log line written so far is whole.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
dir=$(work_folder exit_during_run)
use_home "$dir"
copies=()
for _ in $(seq 12); do copies+=("$DEMO"); done
sox "${copies[@]}" "$dir/long.wav"
cd "$dir"
start_program "$dir" "$dir/long.wav"
pid=$PROGRAM_PID
window=$(wait_window '^ZX Morvane Tool v2.0$') || fail "no main window"
for ((i = 0; i < 300; i++)); do
  grep -q 'Checksum' "$dir/long/Log.txt" 2>/dev/null && break
  ls "$dir/long/"*.tap >/dev/null 2>&1 && break
  sleep 0.05
done
kill -0 "$pid" 2>/dev/null || fail "the run was over before Exit could be chosen"
keys_to "$window" alt+f
sleep 0.3
xdotool key x
wait_exit "$pid" 5 || { kill "$pid"; fail "the process did not end within 5 s of Exit"; }
[[ $EXIT_STATUS == 0 ]] || fail "exit status $EXIT_STATUS"
check_whole_taps "$dir/long"
if [[ -s $dir/long/Log.txt ]]; then
  [[ $(tail -c 2 "$dir/long/Log.txt" | od -An -tx1 | tr -d ' ') == 0d0a ]] || fail "the log ends in a partial line"
fi
blocks=$(grep -c 'Checksum' "$dir/long/Log.txt" || true)
((blocks < 48)) || fail "all 48 blocks were decoded: Exit came too late to test anything"
check_program_stderr "$dir"
echo "Exit ended the run after $blocks of 48 blocks; $(ls "$dir/long" | wc -l) files, all whole"
