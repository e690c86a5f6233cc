#!/usr/bin/env bash
# Peak memory and time of long 44.1 kHz stereo recordings, the kind users
# have: a tape's rendering repeated to the length asked for, channel 1 worn
# by dropouts, channel 2 clean, decoded with the default channel handling
# (every channel, combined), with --repair, and with --jobs over several
# such recordings. Figures come from GNU time (elapsed seconds, peak RSS).
#
#   bench/long_stereo.sh [--minutes M] [--jobs J] [--program PATH] [--work DIR]
#
# Needs tape2wav and sox, and the test tools (build/tests/tapgen).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
minutes=120 jobs=15 program=$root/build/morvane work=/tmp/morvane-long-stereo
while (($#)); do
  case $1 in
    --minutes) minutes=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --program) program=$(realpath "$2"); shift 2 ;;
    --work) work=$2; shift 2 ;;
    *) echo "usage: $0 [--minutes M] [--jobs J] [--program PATH] [--work DIR]" >&2; exit 2 ;;
  esac
done
tools=$root/build/tests/tapgen
source "$here/repeated_tape.sh"
enter_work "$work" "$program" "$tools/make_test_tap" "$tools/damage_wav"

# The recording: the programs and screen fixtures, repeated to the length.
if [[ ! -e long-$minutes.wav ]]; then
  repeated_tape "$tools/make_test_tap" 44100 "$minutes" mono.wav
  "$tools/damage_wav" --dropouts 0.2,60,-20 --seed 1 mono.wav worn.wav
  sox -V1 -M worn.wav mono.wav -b 16 "long-$minutes.wav"
  rm -f mono.wav worn.wav
fi
length=$(soxi -d "long-$minutes.wav")

# run <label> <morvane arguments...>: one whole process, its time and peak RSS.
run() {
  local label=$1
  shift
  rm -rf out
  /usr/bin/time -f "%e %M" -o time.txt "$program" --no-window -q --output-dir out "$@" || true
  read -r elapsed kib <time.txt
  printf '%-34s %8.1f s  peak RSS %7.1f MiB\n' "$label" "$elapsed" "$(awk -v k="$kib" 'BEGIN { print k / 1024 }')"
}

echo "long-$minutes.wav: $length of 44.1 kHz stereo 16-bit"
run "every channel (the default)" "long-$minutes.wav"
run "every channel, --repair" --repair "long-$minutes.wav"
run "--channel 1" --channel 1 "long-$minutes.wav"
names=()
for ((j = 1; j <= jobs; ++j)); do
  ln -f "long-$minutes.wav" "job-$j.wav"
  names+=("job-$j.wav")
done
run "--jobs $jobs over $jobs such, --repair" --repair --jobs "$jobs" "${names[@]}"
