#!/usr/bin/env bash
# Input the decoder must refuse, or survive without writing broken TAP files.
# Usage: bad_input.sh <morvane> <make_test_tap> <work> <case>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$1" "$2" "$3"
case_name=$4

# expect_failure <status> <message...>: the last decode exited with <status>
# and wrote each message to standard error.
expect_failure() {
  expect_status "$1"
  shift
  expect_stderr "$@"
}

# expect_survived <recording>: exit status 0, a Log.txt, and only whole TAP records.
expect_survived() {
  local recording=$1
  decode_ok out "$recording"
  local folder="out/${recording%.*}"
  check_crlf "$folder"
  check_taps_parse "$folder"
}

small_recording() {
  render_set headerless "$1"
}

case $case_name in
  missing_file)
    mkdir out
    decode out missing.wav
    expect_failure 1 "System Error!" "Файл не найден!"
    ;;
  no_extension)
    small_recording rec.wav
    cp rec.wav recording
    mkdir out
    decode out recording
    expect_failure 1 "Filename must have extension!"
    ;;
  log_not_writable)
    small_recording rec.wav
    echo "a regular file" >somefile
    decode somefile rec.wav
    expect_failure 1 "Can't create Log File!"
    ;;
  unknown_option)
    small_recording rec.wav
    set +e
    "$MORVANE" --no-window --no-such-option rec.wav >/dev/null 2>stderr.txt
    status=$?
    set -e
    ((status == 2)) || { cat stderr.txt >&2; fail "unknown option: exit status $status, expected 2"; }
    ;;
  empty_file)
    : >empty.wav
    expect_survived empty.wav
    ;;
  one_byte)
    printf 'R' >one.wav
    expect_survived one.wav
    ;;
  odd_length)
    # A raw recording cut off in the middle of a sample and of a block.
    small_recording whole.wav
    tail -c +45 whole.wav >body.raw
    head -c 300001 body.raw >odd.raw
    expect_survived odd.raw
    # The same cut of a WAV file: its header announces more than it holds.
    head -c 300001 whole.wav >odd.wav
    decode out odd.wav
    expect_failure 1 "odd.wav ends before its samples do: its header announces"
    check_crlf out/odd
    check_taps_parse out/odd
    ;;
  random_bytes)
    sox_quiet -n -t s16 -r 48000 -c 1 random.raw synth 11 whitenoise
    head -c 1048576 random.raw >random.wav
    expect_survived random.wav
    ;;
  text_file)
    printf 'This is not a recording.\nJust a few lines of text.\n' >text.wav
    expect_survived text.wav
    ;;
  silence)
    silence 10 silence.wav
    expect_survived silence.wav
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
