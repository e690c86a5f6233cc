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
  decode_ok serial "$recording"
done
mkdir -p parallel
"$parallel_decode" 8 parallel "${recordings[@]}" >parallel.stdout 2>parallel.stderr ||
  { cat parallel.stderr >&2; fail "parallel_decode failed"; }
diff -r serial parallel >folders.diff || { head -20 folders.diff >&2; fail "parallel output differs from serial"; }
grep -q 'Checksum: OK' serial/programs_clean/Log.txt || fail "no good block decoded: a weak comparison"
echo "PASS: ${#recordings[@]} recordings decoded on 8 threads equal the serial runs"
