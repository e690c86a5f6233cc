#!/usr/bin/env bash
# Cancelling the open dialog shows the box "System Error!"; after OK the
# program ends with status 0 and has made no folder.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
windows_init "$1"
trap stop_program EXIT
own_display

start_program
dialog=$(wait_window '^Open$') || fail "no open-file dialog"
focus "$dialog"
xdotool key Escape
box=$(wait_window '^System Error!$') || fail "no \"System Error!\" box after the dialog was cancelled"
kill -0 "$PROGRAM_PID" 2>/dev/null || fail "the program ended before the box was closed"
focus "$box"
xdotool key Return
wait_exit "$PROGRAM_PID" 60 || fail "the program did not end after the box was closed"
((EXIT_STATUS == 0)) || fail "exit status $EXIT_STATUS, expected 0"
[[ -z $(ls -A | grep -v '^wine\.log$') ]] || fail "files were made: $(ls -A)"
