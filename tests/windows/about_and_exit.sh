#!/usr/bin/env bash
# The menu while a recording given on the command line is decoded: the About
# box holds decoding until it is closed, and the run then ends with the Linux
# build's output; "E&xit" ends the program at once with status 0, and what it
# wrote by then is the start of the Linux build's output.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
windows_init "$1"
trap stop_program EXIT
own_display

cp "$DEMO_RECORDING" demo.wav
linux_decode demo.wav linux

# start_with <recording>: the program with the recording given, its window id in WINDOW.
start_with() {
  wineserver -k 2>/dev/null || true
  wineserver -w
  wine "$MORVANE_EXE" "$1" >"$WORK/wine.log" 2>&1 &
  PROGRAM_PID=$!
  WINDOW=$(wait_window '^ZX Morvane Tool v2\.0$') || fail "no window titled \"ZX Morvane Tool v2.0\""
}

mkdir about && cd about
start_with ../demo.wav
focus "$WINDOW"
xdotool key alt+h a
box=$(wait_window '^About$' 20) || fail "Help > About ... opened no About box"
log_size=$(stat -c %s demo/Log.txt)
sleep 2
kill -0 "$PROGRAM_PID" 2>/dev/null || fail "the program ended while the About box was open"
(($(stat -c %s demo/Log.txt) == log_size)) || fail "decoding went on while the About box was open"
focus "$box"
xdotool key Return
wait_exit "$PROGRAM_PID" 300 || fail "the program did not end after the About box was closed"
((EXIT_STATUS == 0)) || fail "exit status $EXIT_STATUS after the run, expected 0"
same_folders ../linux/demo demo

cd "$WORK" && mkdir exit && cd exit
start_with ../demo.wav
# Exit once the first block is in the log, before the run is over.
for ((i = 0; i < 600; i++)); do
  [[ -s demo/Log.txt ]] && break
  sleep 0.1
done
[[ -s demo/Log.txt ]] || fail "nothing was logged before Exit"
focus "$WINDOW"
xdotool key alt+f x
wait_exit "$PROGRAM_PID" 60 || fail "File > Exit did not end the program"
((EXIT_STATUS == 0)) || fail "exit status $EXIT_STATUS after Exit, expected 0"
for file in demo/*; do
  reference=../linux/demo/${file#demo/}
  [[ -f $reference ]] || fail "$file is not in the Linux build's output"
  cmp -s "$file" <(head -c "$(stat -c %s "$file")" "$reference") || fail "$file is not the start of $reference"
done
(($(stat -c %s demo/Log.txt) < $(stat -c %s ../linux/demo/Log.txt))) ||
  fail "the whole log was written: Exit came too late to be tested"
