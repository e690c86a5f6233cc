#!/usr/bin/env bash
# A copy of the program without its modules (or with a broken one): what
# needs no module runs as ever; what needs one fails with exit status 1 and a
# message that names the module and the reason, and the TAP files and logs
# are written all the same.
# Usage: missing_modules.sh <morvane> <make_test_tap> <work>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$1" "$2" "$3"

mkdir alone
cp "$MORVANE" alone/morvane
MORVANE=$PWD/alone/morvane
render_set screen rec.wav
cp rec.wav second.wav
sox_quiet rec.wav -r 44100 rec44.wav

decode_ok out rec.wav
check_records screen.tap out/rec

# expect_missing <module> <options...>: exit status 1, the module and why
# named on standard error.
expect_missing() {
  local module=$1
  shift
  rm -rf out && mkdir out
  decode out "$@"
  case_name="$* without $module"
  expect_status 1
  expect_stderr "the module $module cannot be loaded: it is neither in $PWD/alone nor in"
}

expect_missing morvane-audio.so rec44.wav
expect_stderr "rec44.wav is a WAV file, but"
[[ ! -e out/rec44 ]] || fail "a folder for a recording that could not be read"

expect_missing morvane-tzx.so --tzx rec.wav
expect_stderr "can't write out/rec/rec.tzx"
check_records screen.tap out/rec
grep -q "Checksum: OK" out/rec/Log.txt || fail "no log lines without the TZX module"

expect_missing morvane-pictures.so --screens rec.wav
expect_stderr "can't write the loading screens"
check_records screen.tap out/rec

expect_missing morvane-pictures.so --snapshot snapshot.png rec.wav
check_records screen.tap out/rec

# Several recordings at once: each one's TAP files, each one's message.
expect_missing morvane-tzx.so --jobs 2 --tzx rec.wav second.wav
check_records screen.tap out/rec
check_records screen.tap out/second
(($(grep -c "the module morvane-tzx.so cannot be loaded" "$DECODE_STDERR") == 2)) ||
  { cat "$DECODE_STDERR" >&2; fail "not one message per recording"; }

# A module that is there but cannot be loaded: the loader's reason.
echo "not a shared object" >alone/morvane-tzx.so
rm -rf out && mkdir out
decode out --tzx rec.wav
case_name="a broken morvane-tzx.so"
expect_status 1
expect_stderr "the module morvane-tzx.so cannot be loaded: $PWD/alone/morvane-tzx.so: "
check_records screen.tap out/rec
echo "PASS: missing modules"
