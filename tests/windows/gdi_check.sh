#!/usr/bin/env bash
# Runs the canvas checks (tests/windows/gdi_check.cpp) under Wine.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
windows_init "$1"
[[ -x $GDI_CHECK_EXE ]] || fail "$GDI_CHECK_EXE was not built"
wine "$GDI_CHECK_EXE" | tr -d '\r' | tee checks.log
grep -Eq '^[1-9][0-9]* passed, 0 failed$' checks.log || fail "canvas checks failed"
