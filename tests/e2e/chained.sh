#!/usr/bin/env bash
# Blocks chained with no pause (tape_tools.py chained-tzx): a header into its
# block, that block into a turbo pilot of 1800 T (like the ROM's one bit),
# two turbo blocks of other timings back to back. By default every block
# comes back byte for byte, each with its own timings, and the TZX plays the
# recording back; without repair the plain reading that ran on into the
# pilot is cut where it begins. --plain reads as it always did.
# Usage: chained.sh <morvane> <make_test_tap> <work>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$1" "$2" "$3"
tools() { python3 "$(dirname "${BASH_SOURCE[0]}")/tape_tools.py" "$@"; }

tools chained-tzx chained.tzx
tools tzx-blocks chained.tzx tape >tape.list
# A renderer at four times the rate keeps the pulses' fractions of a sample.
tape2wav -r 192000 chained.tzx fine.wav >/dev/null
sox_quiet fine.wav "${WAV_FORMAT[@]}" mono.wav
sox_quiet fine.wav -r 44100 -c 2 -b 16 -e signed-integer stereo.wav

# expect_tape <tzx>: its blocks are the tape's, kind and bytes, after the archive info.
expect_tape() {
  local kinds
  kinds=$(tools tzx-blocks "$1" got | awk '$1 != "32" { print $1, $3 }')
  [[ $kinds == "$(awk '{ print $1, $3 }' tape.list)" ]] || fail "$1 holds blocks '$kinds', the tape '$(awk '{ print $1, $3 }' tape.list | xargs)'"
  for ((i = 0; i < 4; i++)); do
    cmp -s "tape-$i.bin" "got-$((i + 1)).bin" || fail "$1: block $i differs from the tape's"
  done
}

for recording in mono stereo; do
  case_name=$recording
  decode_ok out --tzx "$recording.wav"
  expect_stderr "4 blocks, 4 OK, 0 failed" "; the TZX plays back "
  grep -q -E "plays back (99\.[5-9]|100\.0) %" "$DECODE_STDERR" || fail "$recording: $(cat "$DECODE_STDERR")"
  expect_tape "out/$recording/$recording.tzx"
done

# Without repair, the plain reading of the 902-byte block ran on into the
# pilot: it is cut where the pilot begins, its bytes before it kept.
case_name=no_repair
decode_ok norepair --no-repair --tzx mono.wav
expect_stderr "4 blocks, 4 OK, 0 failed"
grep -q "Len: 00902, .*Checksum: OK, .*cut where the next block's pilot begins" norepair/mono/Log.txt ||
  fail "no_repair: the 902-byte block was not cut at the pilot: $(cat norepair/mono/Log.txt)"
expect_tape norepair/mono/mono.tzx

# --plain: the ROM reader alone, as specified: that block still runs on.
case_name=plain
decode_read plain --plain mono.wav
expect_stderr "2 blocks, 1 OK, 1 failed"
grep -q "cut where" plain/mono/Log.txt && fail "plain: --plain cut a block"
exit 0
