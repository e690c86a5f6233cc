#!/usr/bin/env bash
# Blocks at six timing schemes (the ROM's and five others up to three times
# its speed), clean, band-limited, noisy and as 44.1 kHz stereo: with
# --turbo every block comes back byte for byte, none is passed off as good
# that is not, and the TZX holds the blocks at their timings; rendered again,
# that TZX decodes to the same blocks. With --plain the log and TAP files
# are what they always were (the golden tests), and a loader's own flag
# byte gives a block with an unknown checksum, never an OK one.
# Usage: turbo.sh <morvane> <make_test_tap> <work>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../bench" && pwd)
e2e_init "$1" "$2" "$3"

expect_all_back() {
  local label=$1 folder=$2 result
  result=$(python3 "$bench/turbo_count.py" tape.list "$folder" | tail -1)
  [[ $result == "recovered 12/12, wrong-good 0, junk 0" ]] || {
    python3 "$bench/turbo_count.py" tape.list "$folder" >&2
    fail "turbo $label: $result"
  }
}

python3 "$bench/turbo_tape.py" tape.tzx tape.list 2
# A renderer at four times the rate keeps the pulses' fractions of a sample.
tape2wav -r 192000 tape.tzx fine.wav >/dev/null
sox_quiet fine.wav "${WAV_FORMAT[@]}" clean.wav
sox_quiet clean.wav bandlimited.wav lowpass 6000
sox_quiet -n "${WAV_FORMAT[@]}" noise.wav synth "$(soxi -D clean.wav)" whitenoise vol 0.08
sox_quiet -m clean.wav noise.wav noisy.wav
sox_quiet clean.wav -r 44100 -c 2 stereo.wav
for variant in clean bandlimited noisy stereo; do
  decode_read out --turbo --json --tzx "$variant.wav"
  expect_all_back "$variant" "out/$variant"
done

# The TZX: ROM blocks standard, the others at their timings, nothing raw.
tzxlist out/clean/clean.tzx >list.txt
(($(grep -c 'Standard Speed Data' list.txt) == 2 && $(grep -c 'Turbo Speed Data' list.txt) == 10)) ||
  fail "turbo: the TZX does not hold 2 standard and 10 turbo blocks: $(grep 'Block type' list.txt | sort | uniq -c)"
grep -q 'Raw Data' list.txt && fail "turbo: a clean tape left raw signal in the TZX"
tape2wav -r 192000 out/clean/clean.tzx again.wav >/dev/null
sox_quiet again.wav "${WAV_FORMAT[@]}" again48.wav
decode_ok again --turbo --json again48.wav
expect_all_back "rendered again" again/again48

# Clicks no reader decodes between two blocks: kept raw with --turbo --tzx,
# left out with --no-raw.
python3 - <<'PY'
import struct
tzx = bytearray(open("tape.tzx", "rb").read())
# 300 pulses alternating 200 and 3000 T-states, as a pulse sequence (ID 0x13) in pieces of 255.
pulses = [200 if i % 2 else 3000 for i in range(300)]
for at in range(0, len(pulses), 255):
    part = pulses[at:at + 255]
    tzx += bytes([0x13, len(part)]) + b"".join(struct.pack("<H", p) for p in part)
tzx += bytes([0x20]) + struct.pack("<H", 1000)
open("clicks.tzx", "wb").write(tzx)
PY
tape2wav -r 192000 clicks.tzx clicks-fine.wav >/dev/null
sox_quiet clicks-fine.wav "${WAV_FORMAT[@]}" clicks.wav
# Either way the signal counts as undecoded (status 3), and the summary names it.
case_name=clicks
decode out --turbo --tzx clicks.wav
expect_status 3
expect_stderr "of signal no reader decoded" ", kept raw; the TZX plays back " " -> out/clicks/"
tzxlist out/clicks/clicks.tzx | grep -q 'Raw Data' || fail "turbo: the clicks were not kept as raw signal"
grep -q -F "*** Signal no reader decodes, kept raw ***" out/clicks/Log.txt || fail "turbo: the log does not say so"
mkdir -p noraw
decode noraw --turbo --no-raw --tzx clicks.wav
expect_status 3
expect_stderr "of signal no reader decoded"
grep -q -F "kept raw" "$DECODE_STDERR" && fail "turbo: --no-raw said the signal was kept"
tzxlist noraw/clicks/clicks.tzx | grep -q 'Raw Data' && fail "turbo: --no-raw kept raw signal"
grep -q -F "*** Signal no reader decodes" noraw/clicks/Log.txt && fail "turbo: --no-raw logged raw signal"

# Without --turbo (--plain, or --no-turbo), the ROM reader alone: no timing and no unknown verdict.
decode_read plain --plain --json clean.wav
grep -q "Timing:\|unknown" plain/clean/Log.txt && fail "turbo: a run with --plain logged timings"
decode_read noturbo --no-turbo --json clean.wav
grep -q "Timing:\|unknown" noturbo/clean/Log.txt && fail "turbo: a run with --no-turbo logged timings"
# ... but the blocks it leaves undecoded are named, never passed over in silence.
case_name=noturbo
expect_status 3
expect_stderr "2 blocks, 2 OK, 0 failed" "of signal no reader decoded"
exit 0
