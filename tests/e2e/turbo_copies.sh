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
python3 - positions/clean/Blocks.json <<'PY'
import array, json, sys, wave
blocks = [b for b in json.load(open(sys.argv[1]))["blocks"] if "Timing" in b["log_line"] and b["bytes"] > 200]
with wave.open("clean.wav") as w:
    params, samples = w.getparams(), array.array("h", w.readframes(w.getnframes()))
for name, block in (("left.wav", blocks[0]), ("right.wav", blocks[-1])):
    start, end = block["start"]["samples"], block["end"]["samples"]
    damaged = array.array("h", samples)
    at = start + (end - start) * 3 // 4
    damaged[at:at + 480] = array.array("h", bytes(960))
    with wave.open(name, "wb") as out:
        out.setparams(params)
        out.writeframes(damaged.tobytes())
PY
sox_quiet -M left.wav right.wav stereo.wav
silence 1.5 lead.wav
sox_quiet lead.wav right.wav take2.wav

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
