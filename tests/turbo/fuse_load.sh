#!/usr/bin/env bash
# Loads a tape (a TZX or CSW file) in Fuse on an Xvfb display of its own and
# checks the loaded screen pixel for pixel (fuse_load.py).
# Usage: fuse_load.sh TAPE SCREEN.scr WORK [--timeout SECONDS]
set -euo pipefail
(($# >= 3)) || { echo "usage: fuse_load.sh TAPE SCREEN.scr WORK [--timeout SECONDS]" >&2; exit 2; }
command -v xvfb-run >/dev/null || { echo "FAIL: xvfb-run is not installed (run scripts/setup)" >&2; exit 1; }
work=$3
mkdir -p "$work"
rm -f "$work/status"
# The check's own status: xvfb-run's can be that of cleaning up after it.
status=0
# shellcheck disable=SC2016  # expanded by that shell
STATUS_FILE=$work/status xvfb-run -a -s "-screen 0 640x480x24" \
  sh -c 'python3 "$0" "$@"; echo $? >"$STATUS_FILE"' "$(dirname "${BASH_SOURCE[0]}")/fuse_load.py" "$@" || status=$?
[[ -s $work/status ]] && exit "$(cat "$work/status")"
echo "FAIL: xvfb-run exited with status $status" >&2
exit 1
