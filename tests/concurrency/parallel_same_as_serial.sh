#!/usr/bin/env bash
# The end-to-end recordings decoded on 8 threads at once in one process give
# exactly the files that one run per recording gives.
# Usage: parallel_same_as_serial.sh <morvane> <make_test_tap> <work> <parallel_decode> [variants...]
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
e2e_init "$1" "$2" "$3"
parallel_decode=$4
shift 4
variants=("$@")
((${#variants[@]} > 0)) || variants=(clean noise slow fast)

mkdir -p in
for set in programs screen headerless oddnames; do
  render_set "$set" "$set.wav"
  for variant in "${variants[@]}"; do
    degrade "$variant" "$set.wav" "in/${set}_$variant.wav"
  done
done
recordings=(in/*.wav)
for recording in "${recordings[@]}"; do
  decode_ok serial --no-repair --no-turbo "$recording"  # recovery without its passes: what the jobs of parallel_decode ask for
done
mkdir -p parallel
"$parallel_decode" 8 parallel "${recordings[@]}" >parallel.stdout 2>parallel.stderr ||
  { cat parallel.stderr >&2; fail "parallel_decode failed"; }
diff -r serial parallel >folders.diff || { head -20 folders.diff >&2; fail "parallel output differs from serial"; }
grep -q 'Checksum: OK' serial/programs_clean/Log.txt || fail "no good block decoded: a weak comparison"
echo "PASS: ${#recordings[@]} recordings decoded on 8 threads equal the serial runs"

# The two channels of a stereo recording decoded at once equal one after the other.
sox_quiet -M "in/programs_${variants[0]}.wav" "in/screen_${variants[0]}.wav" stereo.wav
decode_read one --jobs 1 stereo.wav
decode_read two --jobs 2 stereo.wav
diff -r one two >channels.diff || { head -20 channels.diff >&2; fail "channels on two threads differ from one"; }
grep -q 'Checksum: OK' one/stereo/Log.txt || fail "no good block decoded from the stereo recording"
echo "PASS: the channels of a stereo recording on two threads equal one thread"

# A 44.1 kHz stereo FLAC: its channels read apart (one thread), in one pass
# (two), and in one pass decoded by a thread of its own (three), with --repair.
sox_quiet stereo.wav -r 44100 stereo.flac
for jobs in 1 2 3; do decode_read "flac$jobs" --jobs "$jobs" --repair stereo.flac; done
for jobs in 2 3; do
  diff -r flac1 "flac$jobs" >flac.diff || { head -20 flac.diff >&2; fail "a FLAC's channels on $jobs threads differ from one"; }
done
grep -q 'Checksum: OK' flac1/stereo/Log.txt || fail "no good block decoded from the FLAC"
echo "PASS: a FLAC's channels read in one pass, on two and three threads, equal one thread"
