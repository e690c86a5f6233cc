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

# expect_survived <recording>: exit status 3 (read, but no block found whole),
# a Log.txt, and only whole TAP records.
expect_survived() {
  local recording=$1
  mkdir -p out
  decode out "$recording"
  expect_status 3
  local folder="out/${recording%.*}"
  check_crlf "$folder"
  check_taps_parse "$folder"
}

# expect_not_audio <file>: refused as neither an audio file nor a raw
# recording: exit status 1, the reason, and no output folder.
expect_not_audio() {
  decode out "$1"
  expect_status 1
  expect_stderr_exactly "morvane: System Error!: Unknown file format! ($1: not an audio file libsndfile can open, nor a raw recording (.raw, .pcm))"
  [[ ! -e out/${1%.*} ]] || fail "$case_name: $1 made an output folder"
}

small_recording() {
  render_set headerless "$1"
}

case $case_name in
  messages)
    # One message per failure: the system's words, then the file and the cause.
    small_recording rec.wav
    cp rec.wav recording
    cp rec.wav .wav
    mkdir out adir
    mkdir -p out/logdir/rec/Log.txt
    echo "a regular file" >somefile
    while IFS='|' read -r status expected args; do
      read -r -a words <<<"$args"
      case_name="messages: ${words[*]}"
      decode "${words[@]}" </dev/null
      expect_status "$status"
      expect_stderr_exactly "$expected"
    done <<'TABLE'
1|morvane: System Error!: Файл не найден! (missing.wav: No such file or directory)|out missing.wav
1|morvane: System Error!: Файл не найден! (adir: Is a directory)|out adir
1|morvane: System Error!: Filename must have extension! (recording: no extension; --name NAME names its folder)|out recording
1|morvane: System Error!: Filename gives no folder name! (.wav: no name before the extension; --name NAME names its folder)|out .wav
1|morvane: System Error!: Can't create Log File! (somefile: Not a directory)|somefile rec.wav
1|morvane: System Error!: Can't create Log File! (somefile: Not a directory)|somefile/sub rec.wav
1|morvane: System Error!: Can't create Log File! (out/logdir/rec/Log.txt: Is a directory)|out/logdir rec.wav
1|morvane: System Error!: The folder name must be a name, not a path! (--name a/b)|out --name a/b rec.wav
TABLE
    [[ ! -e out/missing && ! -e out/recording ]] || fail "messages: a failed run made a folder: $(ls out)"
    # Standard input closed: /dev/stdin names nothing.
    case_name="messages: /dev/stdin closed"
    decode out /dev/stdin <&-
    expect_status 1
    expect_stderr_exactly "morvane: System Error!: Файл не найден! (/dev/stdin: No such file or directory)"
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
    expect_not_audio empty.wav
    : >empty.raw
    expect_survived empty.raw
    ;;
  one_byte)
    printf 'R' >one.wav
    expect_not_audio one.wav
    printf 'R' >one.pcm
    expect_survived one.pcm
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
    expect_not_audio random.wav
    expect_survived random.raw
    ;;
  text_file)
    # Whatever its name, and from a pipe read raw: the pipe has no name to say otherwise.
    printf 'This is not a recording.\nJust a few lines of text.\n' >text.wav
    expect_not_audio text.wav
    cp text.wav README.md
    expect_not_audio README.md
    cp text.wav text.RAW
    expect_survived text.RAW
    mkdir -p out
    decode out --name piped - <text.wav
    expect_status 3
    check_taps_parse out/piped
    ;;
  silence)
    silence 10 silence.wav
    expect_survived silence.wav
    expect_stderr_exactly "silence.wav: no blocks found in 0:10 of audio (silent: every sample is 0) -> out/silence/"
    : >empty.raw
    expect_survived empty.raw
    expect_stderr_exactly "empty.raw: no blocks found: the recording is empty -> out/empty/"
    ;;
  quiet)
    # Too quiet for the default pilot amplitude of the plain reading: the
    # summary gives the peak and a PilotMinAmplitude with which every block
    # is read; the default reading needs no setting.
    render_set headerless loud.wav
    add_noise loud.wav noisy.wav
    for recording in "loud 0.005 -46.0" "loud 0.001 -59.9" "noisy 0.01 -45.5"; do
      read -r source volume peak <<<"$recording"
      quiet="${source}_$volume.wav"
      sox_quiet "$source.wav" "${WAV_FORMAT[@]}" "$quiet" vol "$volume"
      case_name="quiet: $quiet"
      mkdir -p out
      decode out --plain "$quiet"
      expect_status 3
      check_taps_parse "out/${quiet%.wav}"
      [[ -z $(tap_files "out/${quiet%.wav}") ]] || fail "$case_name: blocks were found at the default amplitude"
      summary=$(cat "$DECODE_STDERR")
      pattern="^$quiet: no blocks found in $(summary_length "$quiet") of audio \\(peak $peak dBFS: a recording this quiet may need --set (PilotMinAmplitude=[0-9]+)\\) -> out/${quiet%.wav}/\$"
      [[ $summary =~ $pattern ]] || fail "$case_name: summary '$summary'"
      decode_ok retried --plain --set "${BASH_REMATCH[1]}" "$quiet"
      check_records headerless.tap "retried/${quiet%.wav}"
      # The default reading finds the recording's own level by itself.
      decode_ok default "$quiet"
      check_records headerless.tap "default/${quiet%.wav}"
    done
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
