#!/usr/bin/env bash
# Measures what the decoder recovers from damaged recordings of one tape (the
# programs and screen fixtures joined) and prints a table: per kind of damage
# and mode of decoding, the records recovered byte for byte, the records passed
# off as good that are wrong, the bad ones, the extra ones, and the wall time.
# Modes whose option the decoder does not accept (exit status 2) show n/a.
# Usage: measure.sh [morvane] [make_test_tap] [damage_wav] [work folder]
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=counting.sh
source "$here/counting.sh"
recovery_tools /tmp/recovery "$@"

# shellcheck source-path=SCRIPTDIR source=../e2e/lib.sh
source "$here/../e2e/lib.sh"
recovery_start

readonly DROPOUTS=(--dropouts "3,4,-16")

# ---- Recordings -----------------------------------------------------------

make_tape() {
  "$MAKE_TEST_TAP" programs programs.tap || fail "make_test_tap programs"
  "$MAKE_TEST_TAP" screen screen.tap || fail "make_test_tap screen"
  cat programs.tap screen.tap >tape.tap
  tape2wav -r 48000 tape.tap tape.raw.wav >/dev/null || fail "tape2wav tape.tap"
  sox_quiet tape.raw.wav "${WAV_FORMAT[@]}" clean.wav
}

# with_lead_in <seconds> <in.wav> <out.wav>
with_lead_in() {
  silence "$1" "$3.lead.wav"
  sox_quiet "$3.lead.wav" "$2" "${WAV_FORMAT[@]}" "$3"
}

make_recordings() {
  mkdir -p rec
  cp clean.wav rec/clean.wav
  damage "${DROPOUTS[@]}" clean.wav rec/dropouts.wav
  damage --dips 0.5,50,-20 clean.wav rec/dips.wav
  # The rendering is at full scale; noise of 6 dB SNR on it would mostly be
  # clipped away, so the level is lowered first to leave room for the noise.
  sox_quiet clean.wav "${WAV_FORMAT[@]}" quiet.wav vol 0.25
  damage --noise 6 quiet.wav rec/noise6.wav

  damage --stereo clean.wav clean.wav pair.wav
  damage --channel 1 --seed 1 "${DROPOUTS[@]}" pair.wav left-damaged.wav
  damage --channel 2 --seed 2 "${DROPOUTS[@]}" left-damaged.wav rec/stereo.wav

  with_lead_in 2 clean.wav take1.clean.wav
  damage --seed 1 "${DROPOUTS[@]}" take1.clean.wav rec/take1.wav
  # Lowered first: resampling overshoots.
  sox_quiet clean.wav "${WAV_FORMAT[@]}" fast.wav vol 0.5 speed 1.01 rate 48000
  with_lead_in 0.5 fast.wav take2.clean.wav
  damage --seed 2 "${DROPOUTS[@]}" take2.clean.wav rec/take2.wav
}

# ---- Runs -----------------------------------------------------------------

make_tape
make_recordings
print_row kind mode recovered wrong-good bad extra copies seconds note
measure clean plain --plain rec/clean.wav
measure clean default rec/clean.wav
for kind in dropouts dips noise6 stereo; do
  measure "$kind" plain --plain "rec/$kind.wav"
  measure "$kind" plain+repair --plain --repair "rec/$kind.wav"
  measure "$kind" default "rec/$kind.wav"
done
measure stereo channel1 --plain --channel 1 rec/stereo.wav
for take in 1 2; do
  measure takes "plain/$take" --plain "rec/take$take.wav"
  measure takes "default/$take" "rec/take$take.wav"
done
measure takes plain+merge --plain --merge rec/take1.wav rec/take2.wav
measure takes default+merge --merge rec/take1.wav rec/take2.wav
