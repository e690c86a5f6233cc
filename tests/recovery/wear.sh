#!/usr/bin/env bash
# Measures what the decoder recovers from heavily worn recordings of a tape of
# 22 records drawn from a seed (wear_tape.py), in the table of measure.sh: per
# kind of wear and mode of decoding, the records recovered, the good ones that
# are wrong, the bad and the extra ones, and the wall time; then per mode a
# TOTAL row over the seven recordings (the stereo one with the default channel
# handling). The seed draws both the tape and the damage.
# Usage: wear.sh [morvane] [make_test_tap] [damage_wav] [work folder] [seed]
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=counting.sh
source "$here/counting.sh"
recovery_tools /tmp/wear "$@"

# shellcheck source-path=SCRIPTDIR source=../e2e/lib.sh
source "$here/../e2e/lib.sh"
recovery_start "${5:-1}"

readonly RECORDS=22
readonly KINDS=(noise3 noise5 dropouts echoes dips worn stereo)


# kind_seed <n>: damage_wav's seed for the n-th kind, so that no two kinds share a draw.
kind_seed() {
  echo $((16 * seed + $1))
}

# ---- Recordings -----------------------------------------------------------

make_tape() {
  python3 "$here/wear_tape.py" "$seed" tape.tap || fail "wear_tape.py $seed"
  local count
  count=$("$MAKE_TEST_TAP" list-records tape.tap | wc -l)
  ((count == RECORDS)) || fail "wear_tape.py made $count records, not $RECORDS"
  tape2wav -r 48000 tape.tap tape.raw.wav >/dev/null || fail "tape2wav tape.tap"
  sox_quiet tape.raw.wav "${WAV_FORMAT[@]}" clean.wav
}

# print_through <in.wav> <out.wav>: the signal printed through from the layers
# of tape wound on either side, an echo before and one after, each -20 to -26 dB
# and 1 to 2 s away. sox's echo only follows the signal, so the pre-echo is made
# on the reversed signal.
print_through() {
  local pre_ms post_ms pre_gain post_gain
  pre_ms=$(draw 1 1000 2000)
  post_ms=$(draw 2 1000 2000)
  # 0.050 to 0.100 is -26 to -20 dB.
  pre_gain=0.$(printf '%03d' "$(draw 3 50 100)")
  post_gain=0.$(printf '%03d' "$(draw 4 50 100)")
  # Halved first so that the echoes do not clip.
  sox_quiet "$1" "${WAV_FORMAT[@]}" "$2" vol 0.5 \
    echo 1 1 "$post_ms" "$post_gain" reverse echo 1 1 "$pre_ms" "$pre_gain" reverse
}

make_recordings() {
  mkdir -p rec
  # The rendering is at full scale; noise of a few dB SNR on it would mostly be
  # clipped away, so the level is lowered first to leave room for the noise.
  sox_quiet clean.wav "${WAV_FORMAT[@]}" quiet.wav vol 0.25
  damage --seed "$(kind_seed 1)" --noise 3 quiet.wav rec/noise3.wav
  damage --seed "$(kind_seed 2)" --noise 5 quiet.wav rec/noise5.wav
  damage --seed "$(kind_seed 3)" --dropouts 0.5,100,-30 clean.wav rec/dropouts.wav
  print_through clean.wav rec/echoes.wav
  damage --seed "$(kind_seed 4)" --dips 0.3,400,-20 clean.wav rec/dips.wav

  # Worn: the treble lost, noise, dropouts and dips together.
  sox_quiet quiet.wav "${WAV_FORMAT[@]}" dull.wav lowpass 3500
  damage --seed "$(kind_seed 5)" --noise 8 --dropouts 0.2,40,-20 --dips 0.15,300,-6 dull.wav rec/worn.wav

  # Stereo: a noisy left channel, light dropouts on the right.
  damage --seed "$(kind_seed 6)" --noise 4 quiet.wav left.wav
  damage --seed "$(kind_seed 7)" --dropouts 0.3,15,-18 quiet.wav right.wav
  damage --stereo left.wav right.wav rec/stereo.wav
}

# ---- Runs -----------------------------------------------------------------

declare -A TOTAL_RECOVERED=() TOTAL_WRONG_GOOD=() TOTAL_BAD=() TOTAL_EXTRA=() TOTAL_SECONDS=() REFUSED=() MOST_COPIES=()

# run <kind> <mode> <morvane arguments...>: measure, and add the row to the mode's total.
run() {
  local mode=$2
  measure "$@"
  if ((MEASURED == 0)); then
    REFUSED[$mode]=1
    return 0
  fi
  TOTAL_RECOVERED[$mode]=$((${TOTAL_RECOVERED[$mode]:-0} + RECOVERED))
  TOTAL_WRONG_GOOD[$mode]=$((${TOTAL_WRONG_GOOD[$mode]:-0} + WRONG_GOOD))
  TOTAL_BAD[$mode]=$((${TOTAL_BAD[$mode]:-0} + BAD))
  TOTAL_EXTRA[$mode]=$((${TOTAL_EXTRA[$mode]:-0} + EXTRA))
  ((COPIES > ${MOST_COPIES[$mode]:-0})) && MOST_COPIES[$mode]=$COPIES
  TOTAL_SECONDS[$mode]=$(awk -v a="${TOTAL_SECONDS[$mode]:-0}" -v b="$ELAPSED" 'BEGIN { printf "%.2f", a + b }')
}

print_total() {
  local mode=$1
  if [[ -n ${REFUSED[$mode]:-} ]]; then
    print_row TOTAL "$mode" n/a n/a n/a n/a n/a n/a "a recording was refused"
    return 0
  fi
  print_row TOTAL "$mode" "${TOTAL_RECOVERED[$mode]}/$((RECORDS * ${#KINDS[@]}))" "${TOTAL_WRONG_GOOD[$mode]}" \
    "${TOTAL_BAD[$mode]}" "${TOTAL_EXTRA[$mode]}" "${MOST_COPIES[$mode]:-0}" "${TOTAL_SECONDS[$mode]}"
}

make_tape
make_recordings
print_row kind mode recovered wrong-good bad extra copies seconds note
for kind in "${KINDS[@]}"; do
  run "$kind" plain "rec/$kind.wav"
  run "$kind" repair --repair "rec/$kind.wav"
done
# Not in the totals: one channel of the stereo recording.
measure stereo channel1 --channel 1 rec/stereo.wav
print_total plain
print_total repair
