#!/usr/bin/env bash
# The command line's forms: --option=VALUE, "--" ending the options, and
# recordings read from a pipe or a device by path.
# Usage: command_line.sh <morvane> <make_test_tap> <work> <case>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$1" "$2" "$3"
case_name=$4

# run <args...>: morvane with <args>, into DECODE_* as decode does.
run() {
  DECODE_STDOUT="$WORK/morvane.stdout" DECODE_STDERR="$WORK/morvane.stderr"
  set +e
  "$MORVANE" "$@" >"$DECODE_STDOUT" 2>"$DECODE_STDERR"
  DECODE_STATUS=$?
  set -e
}

render_set oddnames rec.wav
case $case_name in
  gnu_forms)
    run --no-window --output-dir=joined --set=TapNamingMode=3 --name=named --jobs=1 --channel=1 rec.wav
    expect_status 0
    run --no-window --output-dir apart --set TapNamingMode=3 --name named --jobs 1 --channel 1 rec.wav
    expect_status 0
    diff -r apart joined >&2 || fail "--option=VALUE gave other folders than --option VALUE"
    check_file_names oddnames.tap joined/named 3
    # "--" ends the options: a recording may then begin with "-".
    cp rec.wav -- -dash.wav
    run --no-window --output-dir out -- -dash.wav
    expect_status 0
    check_records oddnames.tap out/-dash
    while IFS='|' read -r expected args; do
      read -r -a words <<<"$args"
      case_name="gnu_forms: ${words[*]}"
      run "${words[@]}"
      expect_status 2
      expect_stderr "$expected"
    done <<'TABLE'
morvane: unknown option -dash.wav|--no-window --output-dir out -dash.wav
morvane: --no-window takes no value|--no-window=yes rec.wav
morvane: --output-dir needs a value|--no-window --output-dir
morvane: --jobs needs a whole number from 1 to 1024, got "none"|--no-window --jobs=none rec.wav
morvane: Unknown setting: NoSuch (--help-settings lists them)|--no-window --set=NoSuch=1 rec.wav
morvane: Value for HalfCycleFactor out of range: 1000 (accepted: 0.01 to 100)|--no-window --set HalfCycleFactor=1000 rec.wav
morvane: standard input (-) can be given once|--no-window --jobs 2 - -
morvane: standard input (-) can be given once|--no-window --merge rec.wav - -
TABLE
    ;;
  pipes)
    # A pipe by path needs no extension: its folder is --name, else its file name.
    run --no-window --output-dir out --name piped /dev/stdin < <(cat rec.wav)
    expect_status 0
    check_records oddnames.tap out/piped
    expect_stderr_exactly "/dev/stdin: $(tap_blocks oddnames.tap) blocks, $(tap_blocks oddnames.tap) OK, 0 failed, $(summary_length rec.wav) of audio -> out/piped/"
    run --no-window --output-dir out /dev/stdin < <(cat rec.wav)
    expect_status 0
    check_records oddnames.tap out/stdin
    run --no-window --output-dir substituted <(cat rec.wav)
    expect_status 0
    folders=(substituted/*)
    ((${#folders[@]} == 1)) || fail "pipes: <(...) made ${folders[*]}"
    check_records oddnames.tap "${folders[0]}"
    # A named pipe with an extension: nothing of its start is lost.
    mkfifo fifo.wav
    cat rec.wav >fifo.wav &
    run --no-window --output-dir out fifo.wav
    wait
    expect_status 0
    check_records oddnames.tap out/fifo
    # A regular file without extension keeps its message.
    cp rec.wav plain
    run --no-window --output-dir out plain
    expect_status 1
    expect_stderr_exactly "morvane: System Error!: Filename must have extension! (plain: no extension; --name NAME names its folder)"
    ;;
  help)
    for version in -V --version; do
      run "$version"
      expect_status 0
      grep -q -F "GPL-2.0-or-later" "$DECODE_STDOUT" || fail "$version names no licence"
    done
    run --help
    expect_status 0
    grep -q -F -- "--help-settings" "$DECODE_STDOUT" || fail "--help does not point to --help-settings"
    ! grep -q PilotEndWindowMin "$DECODE_STDOUT" || fail "--help lists the settings"
    run --help-settings
    expect_status 0
    grep -q -E '^PilotMinAmplitude +float +200 +0 to 1000000$' "$DECODE_STDOUT" ||
      fail "--help-settings: $(grep PilotMinAmplitude "$DECODE_STDOUT")"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
