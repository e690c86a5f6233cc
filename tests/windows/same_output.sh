#!/usr/bin/env bash
# The Windows program's output equals the Linux build's byte for byte, on the
# shipped recording and on rendered tapes (Blocks.json among the files) slowed, sped up and made noisy, so
# that every floating-point decision of the decoder is compared.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
work=$1
e2e_init "$MORVANE_LINUX" "$MAKE_TEST_TAP" "$work"
windows_init "$work"

cp "$DEMO_RECORDING" demo.wav
render_set programs programs.wav
render_set screen screen.wav
degrade slow programs.wav programs_slow.wav
degrade fast screen.wav screen_fast.wav
degrade noise screen.wav screen_noise.wav
degrade bandlimited programs.wav programs_bandlimited.wav
# Worn beyond repair in places: blocks with bad checksums and doubtful bits.
sox_quiet -n "${WAV_FORMAT[@]}" noise.wav synth "$(soxi -D programs.wav)" whitenoise
sox_quiet -m -v 0.5 programs.wav -v 0.25 noise.wav "${WAV_FORMAT[@]}" noisier.wav
sox_quiet noisier.wav "${WAV_FORMAT[@]}" programs_worn.wav speed 1.1 rate 48000 lowpass 3000

recordings=(demo programs_slow screen_fast screen_noise programs_bandlimited programs_worn)
for name in "${recordings[@]}"; do
  linux_decode "$name.wav" linux --json
  # Relative name: the output folder goes into the output directory.
  windows_status=0
  wine "$MORVANE_EXE" --no-window --output-dir "$(windows_path windows)" --json "$name.wav" >/dev/null 2>wine.log ||
    windows_status=$?
  ((windows_status == LINUX_STATUS)) ||
    { cat wine.log >&2; fail "Morvane.exe exited with $windows_status on $name.wav, the Linux build with $LINUX_STATUS"; }
  same_folders "linux/$name" "windows/$name"
  grep -q 'Checksum: OK' "linux/$name/Log.txt" || fail "$name.wav decoded no good block: a weak comparison"
done
echo "${#recordings[@]} recordings decoded alike"

# A chunk whose length wraps a 32-bit walk over the chunks back to where it
# started: the header is read once, and the file refused.
python3 -c "import struct, sys; sys.stdout.buffer.write(b'RIFF' + struct.pack('<I', 100) + b'WAVE' +
  b'JUNK' + struct.pack('<I', 0xFFFFFFF8) + bytes(2000))" >wrapping.wav
set +e
timeout 60 wine "$MORVANE_EXE" --no-window --output-dir "$(windows_path windows)" wrapping.wav >/dev/null 2>wine.log
status=$?
set -e
((status == 1)) || { cat wine.log >&2; fail "Morvane.exe on a chunk of length 0xFFFFFFF8: exit status $status, expected 1"; }
grep -q -F "wrapping.wav is a WAV file" wine.log || { cat wine.log >&2; fail "Morvane.exe on a chunk of length 0xFFFFFFF8: no message"; }
echo "a chunk length that wraps the walk read once"
