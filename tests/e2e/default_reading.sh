#!/usr/bin/env bash
# The default reading: every pass of recovery without an option, each left
# out by its --no- option, and the exit statuses a script reads.
# Usage: default_reading.sh <morvane> <make_test_tap> <work> <damage_wav> <case>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$1" "$2" "$3"
DAMAGE=$4
case_name=$5

render_set programs clean.wav
"$DAMAGE" --dropouts 3,4,-16 clean.wav dropouts.wav 2>damage.log || { cat damage.log >&2; fail "damage_wav"; }
cp dropouts.wav damaged.wav

# expect_status_fits <folder>: 3 when its log holds a bad block or signal no
# reader decoded, else 0.
expect_status_fits() {
  local expected=0
  grep -q -F -e "Checksum: Error" -e "*** Signal no reader decodes" "$1/Log.txt" && expected=3
  expect_status "$expected"
}

case $case_name in
  damaged)
    # Without options the dropouts are repaired: every block back.
    mkdir -p out plain
    decode out damaged.wav
    expect_status_fits out/damaged
    check_records programs.tap out/damaged
    grep -q -F "Recovery: read again" out/damaged/Log.txt || fail "damaged: the log says nothing was repaired"
    decode plain --plain damaged.wav
    expect_status 3
    cmp -s programs.tap <(cat $(tap_files plain/damaged) /dev/null) && fail "damaged: the plain reading read every block"
    # A clean recording: every block whole, status 0, the plain reading's files.
    decode out clean.wav
    expect_status 0
    decode plain --plain clean.wav
    expect_status 0
    diff -r plain/clean out/clean >&2 || fail "damaged: the default changed a clean recording's files"
    ;;
  passes)
    # The damaged tape, a burst of noise, then a tone that is no block: the
    # tone is signal no reader decodes, the noise is none.
    sox_quiet -n "${WAV_FORMAT[@]}" burst.wav synth 1.5 whitenoise vol 0.6 lowpass 3000
    sox_quiet -n "${WAV_FORMAT[@]}" tone.wav synth 1.5 sine 1000 vol 0.6
    silence 1 gap.wav
    sox_quiet dropouts.wav gap.wav burst.wav gap.wav tone.wav gap.wav "${WAV_FORMAT[@]}" damaged.wav
    mkdir -p repair norepair noraw noturbo
    decode repair damaged.wav
    decode norepair --no-repair damaged.wav
    expect_status 3
    grep -q -F "Recovery: read again" norepair/damaged/Log.txt && fail "passes: --no-repair repaired"
    (($(grep -c -F "*** Signal no reader decodes, kept as a tone" repair/damaged/Log.txt) == 1)) && ! grep -q -F "kept raw ***" repair/damaged/Log.txt ||
      fail "passes: the default did not keep the tone alone, as a tone"
    # On both channels of a stereo recording too, where the channels are combined.
    sox_quiet damaged.wav -c 2 stereo.wav remix 1 1
    mkdir -p stereo
    decode stereo stereo.wav
    grep -q -F "*** Signal no reader decodes, kept as a tone" stereo/stereo/Log.txt ||
      fail "passes: combining the channels lost the tone"
    decode noraw --no-raw damaged.wav
    expect_status 3
    grep -q -F "*** Signal no reader decodes" noraw/damaged/Log.txt && fail "passes: --no-raw kept raw signal"
    expect_stderr "of signal no reader decoded"
    grep -q -F "kept raw" "$DECODE_STDERR" && fail "passes: --no-raw says the signal was kept"
    check_records programs.tap noraw/damaged
    # Without the reader of other timings the tone is still named, not kept.
    decode noturbo --no-turbo damaged.wav
    expect_status 3
    expect_stderr "of signal no reader decoded at 00:50"
    grep -q -F "*** Signal no reader decodes" noturbo/damaged/Log.txt && fail "passes: --no-turbo kept raw signal"
    grep -q -F "Recovery: read again" noturbo/damaged/Log.txt || fail "passes: --no-turbo left the repair out"
    ;;
  statuses)
    silence 3 silent.wav
    cp clean.wav other.wav
    mkdir -p out
    # status | arguments
    while IFS='|' read -r status args; do
      read -r -a words <<<"$args"
      case_name="statuses: ${words[*]}"
      decode out "${words[@]}"
      expect_status "$status"
    done <<'TABLE'
0|clean.wav
3|silent.wav
1|missing.wav
2|--no-such-option clean.wav
2|--no-raw=1 clean.wav
0|--jobs 1 clean.wav other.wav
3|--jobs 1 clean.wav silent.wav
3|--jobs 2 silent.wav clean.wav
1|--jobs 1 silent.wav missing.wav clean.wav
1|--jobs 2 missing.wav silent.wav
TABLE
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
