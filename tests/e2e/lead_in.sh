#!/usr/bin/env bash
# A block's pilot in one channel, where the other channel's reading of the
# block is the one kept: the left channel loses a data block to a dropout
# over the end of its pilot and its sync, the right one reads it after a
# dropout early in its pilot.
# The combined tape holds every block and no signal left undecoded: the
# left channel's pilot before the place where the right one locked onto it
# is that block's, so nothing is kept raw and the exit status is 0; the same
# for the two channels as takes (--merge), whose positions differ.
# Usage: lead_in.sh <morvane> <make_test_tap> <work>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$1" "$2" "$3"

render_set programs clean.wav
decode_ok positions --json clean.wav

read -r sync start < <(python3 - positions/clean/Blocks.json programs.tap <<'PY'
import json, sys
T_TO_SAMPLES = 48000 / 3500000
blocks = json.load(open(sys.argv[1]))["blocks"]
data = next(b for b in blocks if b["kind"] == "data")
# The block's bytes from the TAP: its data pulses end where the block ends.
tap, records = open(sys.argv[2], "rb").read(), []
while tap:
    length = tap[0] | tap[1] << 8
    records.append(tap[2:2 + length])
    tap = tap[2 + length:]
bits = sum(bin(byte).count("1") for byte in records[data["record"]])
zeros = 8 * len(records[data["record"]]) - bits
sync = data["end"]["samples"] - round((zeros * 2 * 855 + bits * 2 * 1710 + 667 + 735) * T_TO_SAMPLES)
print(sync, data["start"]["samples"])
PY
)
silenced clean.wav left.wav $((sync - 480)) 1440
silenced clean.wav right.wav $((start + (sync - start) * 3 / 10)) 480
channels_and_takes 0.25
blocks=$(grep -c "Checksum: OK" positions/clean/Log.txt)

# The left channel alone keeps the block's signal raw: the fixture's loss.
decode one left.wav
expect_status 3
grep -q "kept raw" one/left/Log.txt || fail "lead-in: the dropout broke no block in the left channel"

for case_name in channels takes; do
  if [[ $case_name == channels ]]; then decode "$case_name" stereo.wav; log=$case_name/stereo/Log.txt
  else decode "$case_name" --merge left.wav take2.wav; log=$case_name/left/Log.txt; fi
  expect_status 0
  [[ $(grep -c "Checksum: OK" "$log") == "$blocks" ]] || fail "$case_name: not every block read"
  ! grep -q "kept raw\|no reader decodes" "$log" || fail "$case_name: $(grep "no reader decodes" "$log")"
done
exit 0
