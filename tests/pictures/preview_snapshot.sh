#!/usr/bin/env bash
# A recording of a loading screen, decoded with --snapshot: the preview in the
# final picture is the screen's bitmap, pixel for pixel, its leftmost column
# included (no status text lies over it).
# Usage: preview_snapshot.sh <morvane> <make_test_tap> <work> <check_preview>
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
check_preview=$4
e2e_init "$1" "$2" "$3"

render_set screen screen.wav
"$MORVANE" --no-window --output-dir out --snapshot screen.png screen.wav >/dev/null ||
  fail "decoding screen.wav failed"
"$check_preview" screen.png screen.tap || fail "the preview in screen.png is not the screen of screen.tap"
echo "PASS: the preview equals the screen's bitmap"
