#!/usr/bin/env bash
# The desktop program under Wine: its window appears with the running title, a
# recording typed into the open dialog is decoded while the canvas is shown,
# the process ends by itself with status 0, and its output folder (made in the
# current directory) equals the Linux build's byte for byte.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
windows_init "$1"
trap stop_program EXIT
own_display

cp "$DEMO_RECORDING" demo.wav
linux_decode demo.wav linux
mkdir started && cd started  # the current directory of the program

start_program
wait_window '^ZX Morvane Tool v2\.0$' >/dev/null || fail "no window titled \"ZX Morvane Tool v2.0\""
dialog=$(wait_window '^Open$') || fail "no open-file dialog"
focus "$dialog"
xdotool type --delay 5 "$(windows_path ../demo.wav)"
xdotool key Return

# Mid-decode, the window shows the canvas: its pale yellow background covers
# most of the 800 x 680 pixels.
sleep 2
kill -0 "$PROGRAM_PID" 2>/dev/null || fail "the program ended before it could be seen decoding"
import -window root "$WORK/mid-decode.png"
background=$(convert "$WORK/mid-decode.png" -fill black +opaque '#FFFFE4' -fill white -opaque '#FFFFE4' \
  -format '%[fx:int(mean*w*h)]' info:)
((background > 200000)) || fail "the window shows only $background canvas background pixels"

wait_exit "$PROGRAM_PID" 300 || fail "the program did not end after the recording"
((EXIT_STATUS == 0)) || fail "exit status $EXIT_STATUS, expected 0"
same_folders ../linux/demo demo
[[ $(ls) == demo ]] || fail "unexpected files in the current directory: $(ls)"
