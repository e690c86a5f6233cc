#!/usr/bin/env bash
# Whether peak memory stays flat with the length of the recording: one tape
# rendering repeated to each length (32 and 128 minutes by default) as clean
# 48 kHz mono 16-bit WAV, and made by sox into 44.1 kHz stereo, each decoded
# by the default reading and by --plain on one thread (--jobs 1), as whole
# processes under GNU time. Prints each run's time and peak RSS, then per
# reading and recording kind how much the peak grew from the shortest to the
# longest length, and "flat" where it grew by less than LIMIT KiB (1024 by
# default), else "grows".
#
#   [TOOLS=DIR] [WORK=DIR] [LIMIT=KiB] bench/memory_length.sh [PROGRAM] ["M1 M2 ..."]
#
# Needs tape2wav and sox, and the test tools (DIR: build/tests/tapgen); the
# recordings stay in WORK (/tmp/morvane-memory-length) for the next run.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
program=$(realpath "${1:-$root/build/morvane}") lengths=${2:-32 128}
tools=${TOOLS:-$root/build/tests/tapgen} work=${WORK:-/tmp/morvane-memory-length} limit=${LIMIT:-1024}
source "$here/repeated_tape.sh"
enter_work "$work" "$program" "$tools/make_test_tap"

read -r -a minutes <<<"$lengths"
for m in "${minutes[@]}"; do
  if [[ ! -e m48-$m.wav ]]; then
    repeated_tape "$tools/make_test_tap" 48000 "$m" "m48-$m.wav"
    sox -V1 "m48-$m.wav" -r 44100 -c 2 "s44-$m.wav"
  fi
done

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
# The readings, and the recordings by kind (file name prefix).
readings=("default" "--plain")
kinds=("m48:48 kHz mono" "s44:44.1 kHz stereo")
declare -A peak
for reading in "${readings[@]}"; do
  options=(--jobs 1)
  [[ $reading == default ]] || options+=("$reading")
  for kind in "${kinds[@]}"; do
    prefix=${kind%%:*}
    for m in "${minutes[@]}"; do
      timed_run "$program" "${options[@]}" "$prefix-$m.wav"
      peak[$reading,$prefix,$m]=$peak_kib
      printf '%-8s %-20s %4s min %7.2f s  peak RSS %6s MiB\n' "$reading" "${kind#*:}" "$m" "$elapsed" "$(mib "$peak_kib")"
    done
  done
done
first=${minutes[0]} last=${minutes[${#minutes[@]} - 1]}
for reading in "${readings[@]}"; do
  for kind in "${kinds[@]}"; do
    prefix=${kind%%:*}
    growth=$((peak[$reading,$prefix,$last] - peak[$reading,$prefix,$first]))
    verdict=grows
    ((growth < limit)) && verdict=flat
    printf '%-8s %-20s %4s to %s min: peak RSS %s MiB, %s\n' "$reading" "${kind#*:}" "$first" "$last" \
      "$(awk -v k="$growth" 'BEGIN { printf "%+.1f", k / 1024 }')" "$verdict"
  done
done
