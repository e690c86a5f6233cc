#!/usr/bin/env bash
# Blocks at other timings: the six-scheme tape of bench/turbo_tape.py (132
# blocks, 22 a scheme, 12 min), clean, band-limited (6 kHz), noisy (white
# noise at 0.08 of full scale) and as 44.1 kHz stereo, decoded with and
# without --turbo. Prints per variant what came back per scheme, the blocks
# passed off as good that are not, the junk, the worst timing error, and
# the whole run's time and peak memory.
# Usage: bench/turbo.sh [MORVANE] [WORK]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
morvane=${1:-$here/../build/morvane}
work=${2:-$(mktemp -d)}
mkdir -p "$work" && cd "$work"
python3 "$here/turbo_tape.py" tape.tzx tape.list 22
tape2wav -r 192000 tape.tzx fine.wav >/dev/null
sox -R -D fine.wav -r 48000 -c 1 -b 16 clean.wav 2>/dev/null
sox -R -D clean.wav bandlimited.wav lowpass 6000 2>/dev/null
sox -R -D -n -r 48000 -c 1 -b 16 noise.wav synth "$(soxi -D clean.wav)" whitenoise vol 0.08 2>/dev/null
sox -R -D -m clean.wav noise.wav noisy.wav 2>/dev/null
sox -R -D clean.wav -r 44100 -c 2 stereo.wav 2>/dev/null
for variant in clean bandlimited noisy stereo; do
  for turbo in "" --turbo; do
    rm -rf out
    /usr/bin/time -f "%e %M" -o time.txt "$morvane" --no-window -q $turbo --json --output-dir out "$variant.wav"
    read -r seconds kib <time.txt
    echo "== $variant ${turbo:-(ROM reader only)}: $seconds s, peak $((kib / 1024)) MiB"
    python3 "$here/turbo_count.py" tape.list "out/$variant"
  done
done
