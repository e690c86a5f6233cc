#!/usr/bin/env bash
# Measures what the decoder recovers from damaged recordings of one tape (the
# programs and screen fixtures joined) and prints a table: per kind of damage
# and mode of decoding, the records recovered byte for byte, the records passed
# off as good that are wrong, the bad ones, the extra ones, and the wall time.
# Modes whose option the decoder does not accept (exit status 2) show n/a.
# Usage: measure.sh [morvane] [make_test_tap] [damage_wav] [work folder]
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# Paths given are taken from the current folder, defaults from the source tree.
absolute() { realpath -m -- "$1"; }
morvane=$(absolute "${1:-$root/build/morvane}")
make_test_tap=$(absolute "${2:-$root/build/tests/tapgen/make_test_tap}")
damage_wav=$(absolute "${3:-$root/build/tests/tapgen/damage_wav}")
work=$(absolute "${4:-/tmp/recovery}")

# shellcheck source-path=SCRIPTDIR source=../e2e/lib.sh
source "$here/../e2e/lib.sh"
for tool in "$morvane" "$make_test_tap" "$damage_wav"; do
  [[ -x $tool ]] || fail "$tool is not built"
done
# e2e_init sets MORVANE, MAKE_TEST_TAP and WORK, and makes WORK the current folder.
e2e_init "$morvane" "$make_test_tap" "$work"
DAMAGE_WAV=$damage_wav

readonly DROPOUTS=(--dropouts "3,4,-16")

damage() {
  "$DAMAGE_WAV" "$@" || fail "damage_wav $*"
}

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

# ---- Counting records -----------------------------------------------------

# A record's identity: size, flag and the FNV-1a hash of all its bytes.
record_keys() {
  awk '{ print $2 "_" $3 "_" $5, $4 }'
}

# count_records <expected.tap> <folder>: sets RECOVERED, WRONG_GOOD, BAD, EXTRA
# and TORN (TAP files not made of whole records) over every *.tap in the folder.
count_records() {
  local expected=$1 folder=$2
  local -A unmatched=() known=()
  local key state expected_count=0
  while read -r key state; do
    unmatched[$key]=$((${unmatched[$key]:-0} + 1))
    known[$key]=1
    expected_count=$((expected_count + 1))
  done < <("$MAKE_TEST_TAP" list-records "$expected" | record_keys)

  RECOVERED=0 WRONG_GOOD=0 BAD=0 EXTRA=0 TORN=0
  local total=0 tap listing="$WORK/records.txt"
  while IFS= read -r tap; do
    "$MAKE_TEST_TAP" list-records "$tap" >"$listing" 2>/dev/null || TORN=$((TORN + 1))
    while read -r key state; do
      total=$((total + 1))
      if [[ $state == bad ]]; then
        BAD=$((BAD + 1))
      elif ((${unmatched[$key]:-0} > 0)); then
        RECOVERED=$((RECOVERED + 1))
        unmatched[$key]=$((${unmatched[$key]} - 1))
      elif [[ -z ${known[$key]:-} ]]; then
        WRONG_GOOD=$((WRONG_GOOD + 1))
      fi
      # A second good copy of an expected record is neither wrong nor recovered: it is extra.
    done < <(record_keys <"$listing")
  done < <(find "$folder" -name '*.tap' | sort)
  EXPECTED=$expected_count
  ((total > expected_count)) && EXTRA=$((total - expected_count))
  return 0
}

# ---- Runs -----------------------------------------------------------------

print_row() {
  printf '%-9s %-9s %10s %10s %5s %5s %8s  %s\n' "$@"
}

# measure <kind> <mode> <morvane arguments...>: one decode into its own folder, one row.
measure() {
  local kind=$1 mode=$2
  shift 2
  local folder="$WORK/runs/$kind-${mode//\//-}"
  mkdir -p "$folder"
  local start end status
  start=$(date +%s.%N)
  set +e
  "$MORVANE" --no-window --output-dir "$folder" "$@" >"$folder.stdout" 2>"$folder.stderr"
  status=$?
  set -e
  end=$(date +%s.%N)
  local seconds
  seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
  if ((status == 2)); then
    print_row "$kind" "$mode" n/a n/a n/a n/a n/a "$(head -1 "$folder.stderr")"
    return 0
  fi
  count_records tape.tap "$folder"
  local note=""
  ((status == 0)) || note="exit $status"
  ((TORN == 0)) || note="${note:+$note; }$TORN TAP files not whole records"
  print_row "$kind" "$mode" "$RECOVERED/$EXPECTED" "$WRONG_GOOD" "$BAD" "$EXTRA" "$seconds" "$note"
}

make_tape
make_recordings
print_row kind mode recovered wrong-good bad extra seconds note
measure clean plain rec/clean.wav
measure clean repair --repair rec/clean.wav
for kind in dropouts dips noise6 stereo; do
  measure "$kind" plain "rec/$kind.wav"
  measure "$kind" repair --repair "rec/$kind.wav"
done
measure stereo channel1 --channel 1 rec/stereo.wav
measure stereo channels --channel all rec/stereo.wav
for take in 1 2; do
  measure takes "plain/$take" "rec/take$take.wav"
  measure takes "repair/$take" --repair "rec/take$take.wav"
done
measure takes merge --merge rec/take1.wav rec/take2.wav
measure takes merge+repair --merge --repair rec/take1.wav rec/take2.wav
