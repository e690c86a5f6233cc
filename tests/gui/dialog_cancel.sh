#!/usr/bin/env bash
# Cancelling the open dialog shows the "not found" box; after OK the program
# ends with status 0 and makes no folder.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
dir=$(work_folder dialog_cancel)
use_home "$dir"
cd "$dir"
start_program "$dir"
pid=$PROGRAM_PID
dialog=$(wait_window '^Open$') || fail "no open dialog"
keys_to "$dialog" Escape
box=$(wait_window '^System Error!$') || fail "no System Error! box after cancelling"
keys_to "$box" Return
wait_exit "$pid" 20 || { kill "$pid"; fail "the program did not end after OK"; }
[[ $EXIT_STATUS == 0 ]] || fail "exit status $EXIT_STATUS"
[[ -z $(ls -A "$dir") ]] || fail "something was made: $(ls -A "$dir")"
check_program_stderr "$dir"
echo "cancel: box shown, status 0, no folder"
