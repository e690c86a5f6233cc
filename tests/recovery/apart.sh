#!/usr/bin/env bash
# Measures what combining copies gets back where every copy of a block is
# damaged, but at other places: five tapes (the programs and screen fixtures
# joined, and four tapes of wear_tape.py), each as
#   stereo  rendered at 48 kHz, resampled to 44.1 kHz at a quarter of full
#           scale, both channels with their own dropouts (three a second, of
#           2, 4 and 6 ms, at -16 dB), then hiss 12 dB below the signal
#   takes   two takes of it: take 1 at 48 kHz after a 2 s lead-in, take 2 at
#           44.1 kHz, 1 % fast, after 0.5 s; each at a quarter of full scale
#           with its own dropouts and hiss as above
# and decoded by default (the takes with --merge), in measure.sh's table.
# The seed draws the wear tapes and the damage; seeds 1 and 2 are the ones to
# tune on, the others held out.
# Usage: apart.sh [morvane] [make_test_tap] [damage_wav] [work folder] [seed]
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=counting.sh
source "$here/counting.sh"
recovery_tools /tmp/apart "$@"

# shellcheck source-path=SCRIPTDIR source=../e2e/lib.sh
source "$here/../e2e/lib.sh"
recovery_start "${5:-1}"
top=$WORK

# dropouts <first seed> <in.wav> <out.wav> [damage_wav options]: one dropout
# a second of each length, each length with its own seed; with no options,
# the hiss after them (the channels of a stereo recording take theirs last).
dropouts() {
  local first=$1 in=$2 out=$3
  shift 3
  local ms n=0 from=$in
  for ms in 2 4 6; do
    damage "$@" --seed $((first + n)) --dropouts "1,$ms,-16" "$from" "$out.$ms.wav"
    from=$out.$ms.wav
    n=$((n + 1))
  done
  if (($# == 0)); then
    damage --seed $((first + 3)) --noise 12 "$from" "$out"
  else
    mv "$from" "$out"
  fi
  rm -f "$out".*.wav
}

make_tape() {
  local i=$1
  if ((i == 0)); then
    "$MAKE_TEST_TAP" programs programs.tap || fail "make_test_tap programs"
    "$MAKE_TEST_TAP" screen screen.tap || fail "make_test_tap screen"
    cat programs.tap screen.tap >tape.tap
  else
    python3 "$here/wear_tape.py" $((100 * seed + i)) tape.tap || fail "wear_tape.py"
  fi
  tape2wav -r 48000 tape.tap tape.raw.wav >/dev/null || fail "tape2wav tape.tap"
  sox_quiet tape.raw.wav "${WAV_FORMAT[@]}" clean.wav
  rm -f tape.raw.wav
}

make_recordings() {
  local base=$1
  sox_quiet clean.wav -r 44100 -c 1 -b 16 -e signed-integer clean44.wav vol 0.25
  damage --stereo clean44.wav clean44.wav pair.wav
  dropouts "$base" pair.wav left.wav --channel 1
  dropouts $((base + 3)) left.wav right.wav --channel 2
  damage --seed $((base + 6)) --noise 12 right.wav stereo.wav

  silence 2 lead2.wav
  sox_quiet lead2.wav clean.wav "${WAV_FORMAT[@]}" take1.clean.wav vol 0.25
  dropouts $((base + 7)) take1.clean.wav take1.wav
  sox_quiet clean.wav -r 44100 -c 1 -b 16 -e signed-integer fast.wav vol 0.25 speed 1.01 rate 44100
  sox_quiet -n -r 44100 -c 1 -b 16 -e signed-integer lead05.wav trim 0 0.5
  sox_quiet lead05.wav fast.wav take2.clean.wav
  dropouts $((base + 11)) take2.clean.wav take2.wav
  rm -f clean44.wav pair.wav left.wav right.wav lead2.wav lead05.wav take1.clean.wav fast.wav take2.clean.wav
}

declare -A total_recovered=() total_expected=() total_wrong=() total_bad=()
add() {
  local kind=$1
  total_recovered[$kind]=$((${total_recovered[$kind]:-0} + RECOVERED))
  total_expected[$kind]=$((${total_expected[$kind]:-0} + EXPECTED))
  total_wrong[$kind]=$((${total_wrong[$kind]:-0} + WRONG_GOOD))
  total_bad[$kind]=$((${total_bad[$kind]:-0} + BAD))
}

print_row kind mode recovered wrong-good bad extra copies seconds note
for i in 0 1 2 3 4; do
  WORK=$top/tape$i
  mkdir -p "$WORK"
  cd "$WORK"
  make_tape "$i"
  make_recordings $((1000 * seed + 20 * i))
  measure "stereo$i" default stereo.wav
  add stereo
  measure "takes$i" merge --merge take1.wav take2.wav
  add takes
  rm -f clean.wav
done
for kind in stereo takes; do
  print_row TOTAL "$kind" "${total_recovered[$kind]}/${total_expected[$kind]}" "${total_wrong[$kind]}" \
    "${total_bad[$kind]}" "" "" ""
done
