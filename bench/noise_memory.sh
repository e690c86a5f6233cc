#!/usr/bin/env bash
# Whether peak memory stays flat with the length of a recording that the
# reader of other timings reads whole: white noise (10, 30 and 60 minutes by
# default, 48 kHz mono 16-bit, made by sox), decoded by the default reading,
# with --tzx (which keeps raw signal), and with --no-raw; then a tape
# rendering repeated to each of LONG's lengths (8 and 47 minutes) and noise
# of those lengths with --repair --set HalfCycleFactor=100 (a gap as long
# as a hundred bit periods ends no block). Each run is a whole process on
# one thread under GNU time; prints its time and peak RSS, then per run how
# much the peak grew from the shortest length to the longest, and "flat"
# where it grew by less than LIMIT KiB (1024 by default), else "grows".
#
#   [TOOLS=DIR] [WORK=DIR] [LIMIT=KiB] bench/noise_memory.sh [PROGRAM] ["M1 M2 ..."] ["L1 L2 ..."]
#
# Needs sox and tape2wav, and the test tools (DIR: build/tests/tapgen); the
# recordings stay in WORK (/tmp/morvane-noise-memory) for the next run.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
program=$(realpath "${1:-$root/build/morvane}") lengths=${2:-10 30 60} long=${3:-8 47}
tools=${TOOLS:-$root/build/tests/tapgen} work=${WORK:-/tmp/morvane-noise-memory} limit=${LIMIT:-1024}
source "$here/repeated_tape.sh"
enter_work "$work" "$program" "$tools/make_test_tap"

noise() { [[ -e noise-$1.wav ]] || sox -V1 -n -r 48000 -c 1 -b 16 "noise-$1.wav" synth $(($1 * 60)) whitenoise vol 0.3; }
read -r -a minutes <<<"$lengths"
read -r -a longMinutes <<<"$long"
for m in "${minutes[@]}" "${longMinutes[@]}"; do noise "$m"; done
for m in "${longMinutes[@]}"; do
  [[ -e tape-$m.wav ]] || repeated_tape "$tools/make_test_tap" 48000 "$m" "tape-$m.wav"
done

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
declare -A peak
# measure <label> <prefix> "<lengths>" <options>...: each length's run.
measure() {
  local label=$1 prefix=$2 m
  local -a each
  read -r -a each <<<"$3"
  shift 3
  for m in "${each[@]}"; do
    # Noise holds no block: the run ends with status 3, which GNU time
    # reports on a line before its figures.
    timed_run "$program" --jobs 1 "$@" "$prefix-$m.wav" || (($? == 3))
    read -r elapsed peak_kib < <(tail -n 1 time.txt)
    peak[$label,$m]=$peak_kib
    printf '%-34s %4s min %7.2f s  peak RSS %7s MiB\n' "$label" "$m" "$elapsed" "$(mib "$peak_kib")"
  done
  local first=${each[0]} last=${each[${#each[@]} - 1]} growth verdict=grows
  growth=$((peak[$label,$last] - peak[$label,$first]))
  ((growth < limit)) && verdict=flat
  summary+=("$(printf '%-34s %4s to %s min: peak RSS %s MiB, %s' "$label" "$first" "$last" \
    "$(awk -v k="$growth" 'BEGIN { printf "%+.1f", k / 1024 }')" "$verdict")")
}
summary=()
measure "noise, default" noise "$lengths"
measure "noise, --tzx" noise "$lengths" --tzx
measure "noise, --no-raw" noise "$lengths" --no-raw
measure "noise, --repair HalfCycleFactor=100" noise "$long" --repair --set HalfCycleFactor=100
measure "tape, --repair HalfCycleFactor=100" tape "$long" --repair --set HalfCycleFactor=100
printf '%s\n' "${summary[@]}"
