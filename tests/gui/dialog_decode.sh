#!/usr/bin/env bash
# The desktop program asks for the recording, decodes it by itself, ends by
# itself, and writes what the headless run writes.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
dir=$(work_folder dialog_decode)
use_home "$dir"
cp "$DEMO" "$dir/demo.wav"
"$MORVANE" --no-window --output-dir "$dir/expected" "$dir/demo.wav" >/dev/null

cd "$dir"
start_program "$dir"
pid=$PROGRAM_PID
wait_window '^ZX Morvane Tool v2.0$' >/dev/null || fail "main window never got its title"
dialog=$(wait_window '^Open$') || fail "no open dialog"
keys_to "$dialog" ctrl+l
type_to "$dialog" "$dir/demo.wav"
# The location entry may take the first Return to accept its completion.
for attempt in 1 2 3; do
  keys_to "$dialog" Return
  sleep 1
  xdotool search --onlyvisible --name '^Open$' >/dev/null 2>&1 || break
done
expect_own_exit "$pid" 60 "$dir/stuck.png"
diff -r "$dir/expected/demo" "$dir/demo" || fail "window run differs from the headless run"
check_program_stderr "$dir"
echo "window run equals the headless run: $(ls "$dir/demo" | tr '\n' ' ')"
