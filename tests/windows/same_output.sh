#!/usr/bin/env bash
# The Windows program's output equals the Linux build's byte for byte, on the
# shipped recording and on rendered tapes slowed, sped up and made noisy, so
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
  linux_decode "$name.wav" linux
  # Relative name: the output folder goes into the output directory.
  wine "$MORVANE_EXE" --no-window --output-dir "$(windows_path windows)" "$name.wav" >/dev/null 2>wine.log ||
    { cat wine.log >&2; fail "Morvane.exe failed on $name.wav"; }
  same_folders "linux/$name" "windows/$name"
  grep -q 'Checksum: OK' "linux/$name/Log.txt" || fail "$name.wav decoded no good block: a weak comparison"
done
echo "${#recordings[@]} recordings decoded alike"
