#!/usr/bin/env bash
# Blocks at other timings in every copy: a tape of six timing schemes with a
# dropout over one block at other timings in the left channel and over
# another in the right, decoded by default as one stereo recording and as
# two takes with --merge. Each channel (each take) is read at other timings
# from its own samples before the copies are combined, so every block comes
# back whole; one channel alone loses the block its dropout broke.
# Usage: turbo_copies.sh <morvane> <make_test_tap> <work>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../bench" && pwd)
e2e_init "$1" "$2" "$3"

count() { python3 "$bench/turbo_count.py" tape.list "$1" | tail -1; }

python3 "$bench/turbo_tape.py" tape.tzx tape.list 2
tape2wav -r 192000 tape.tzx fine.wav >/dev/null
sox_quiet fine.wav "${WAV_FORMAT[@]}" clean.wav
decode_ok positions --json clean.wav
[[ $(count positions/clean) == "recovered 12/12, wrong-good 0, junk 0" ]] || fail "turbo copies: the clean tape"

# A dropout of 10 ms three quarters into the first data block at other
# timings (left.wav) and into the last (right.wav).
read -r left right < <(python3 - positions/clean/Blocks.json <<'PY'
import json, sys
blocks = [b for b in json.load(open(sys.argv[1]))["blocks"] if "Timing" in b["log_line"] and b["bytes"] > 200]
print(*(b["start"]["samples"] + (b["end"]["samples"] - b["start"]["samples"]) * 3 // 4 for b in (blocks[0], blocks[-1])))
PY
)
silenced clean.wav left.wav "$left" 480
silenced clean.wav right.wav "$right" 480
channels_and_takes 1.5

decode_read one --json left.wav
[[ $(count one/left) != "recovered 12/12, wrong-good 0, junk 0" ]] || fail "turbo copies: the dropout broke no block"
decode_ok channels --json stereo.wav
result=$(count channels/stereo)
[[ $result == "recovered 12/12, wrong-good 0, junk 0" ]] || fail "turbo copies, stereo: $result"
grep -q "Recovery: from channel 2, Timing:" channels/stereo/Log.txt || fail "turbo copies: no block at other timings from channel 2"
decode_ok takes --json --merge left.wav take2.wav
result=$(count takes/left)
[[ $result == "recovered 12/12, wrong-good 0, junk 0" ]] || fail "turbo copies, takes: $result"
exit 0
