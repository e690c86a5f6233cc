#!/usr/bin/env bash
# Decoding speed by the format of the recording, as ratios taken in one run
# on one machine: one tape rendering repeated to M minutes (8 by default) as
# 48 kHz mono 16-bit WAV (read raw), and made by sox into 44.1 kHz mono and
# stereo 16-bit WAV and a 44.1 kHz stereo FLAC; each decoded with every
# channel (the default) on one thread (--jobs 1), on two (--jobs 2) and with
# a thread to spare (--jobs 3), as whole processes under GNU time, the best
# of R runs (5 by default) taken in turn. Prints times as real-time factors
# with peak RSS, FLAC against WAV, and with --reference PROGRAM (today's main,
# say) the same 48 kHz mono run of that program, taken in the same turns.
#
#   bench/formats.sh [--minutes M] [--repetitions R] [--program PATH] [--reference PATH]
#                    [--tools DIR] [--work DIR]
#
# Needs tape2wav and sox, and the test tools (DIR: build/tests/tapgen).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
minutes=8 repetitions=5 program=$root/build/morvane reference="" tools=$root/build/tests/tapgen work=/tmp/morvane-formats
while (($#)); do
  case $1 in
    --minutes) minutes=$2; shift 2 ;;
    --repetitions) repetitions=$2; shift 2 ;;
    --program) program=$(realpath "$2"); shift 2 ;;
    --reference) reference=$(realpath "$2"); shift 2 ;;
    --tools) tools=$(realpath "$2"); shift 2 ;;
    --work) work=$2; shift 2 ;;
    *) echo "usage: $0 [--minutes M] [--repetitions R] [--program PATH] [--reference PATH] [--tools DIR] [--work DIR]" >&2
       exit 2 ;;
  esac
done
source "$here/repeated_tape.sh"
enter_work "$work" "$program" ${reference:+"$reference"} "$tools/make_test_tap"
if [[ ! -e m48-$minutes.wav ]]; then
  repeated_tape "$tools/make_test_tap" 48000 "$minutes" "m48-$minutes.wav"
  sox -V1 "m48-$minutes.wav" -r 44100 -c 1 "m44-$minutes.wav"
  sox -V1 "m48-$minutes.wav" -r 44100 -c 2 "s44-$minutes.wav"
  sox -V1 "s44-$minutes.wav" "s44-$minutes.flac"
fi
audio=$(soxi -D "m48-$minutes.wav")

# The runs: label, program, arguments.
labels=() commands=()
add() {
  labels+=("$1")
  shift
  commands+=("$*")
}
add "48 kHz mono WAV" "$program" "m48-$minutes.wav"
[[ -n $reference ]] && add "48 kHz mono WAV, reference" "$reference" "m48-$minutes.wav"
add "44.1 kHz mono WAV" "$program" "m44-$minutes.wav"
for jobs in 1 2 3; do
  add "44.1 kHz stereo WAV, --jobs $jobs" "$program" --jobs "$jobs" "s44-$minutes.wav"
  add "44.1 kHz stereo FLAC, --jobs $jobs" "$program" --jobs "$jobs" "s44-$minutes.flac"
done

declare -a best kib
for ((r = 0; r < repetitions; ++r)); do
  for i in "${!commands[@]}"; do
    read -r -a command <<<"${commands[$i]}"
    timed_run "${command[@]}"
    if [[ -z ${best[$i]:-} ]] || awk -v a="$elapsed" -v b="${best[$i]}" 'BEGIN { exit !(a < b) }'; then
      best[$i]=$elapsed
    fi
    kib[$i]=$peak_kib
  done
done

echo "$(soxi -d "m48-$minutes.wav") of audio; best of $repetitions runs, $(nproc) processors"
for i in "${!labels[@]}"; do
  printf '%-36s %6.2f s %7.0fx real time  peak RSS %5.1f MiB\n' "${labels[$i]}" "${best[$i]}" \
    "$(awk -v a="$audio" -v t="${best[$i]}" 'BEGIN { print a / t }')" "$(awk -v k="${kib[$i]}" 'BEGIN { print k / 1024 }')"
done
ratio() { awk -v a="$2" -v b="$3" -v l="$1" 'BEGIN { printf "%-36s %6.2f\n", l, a / b }'; }
offset=1
[[ -n $reference ]] && offset=2
for jobs in 1 2 3; do
  wav=$((offset + 1 + 2 * (jobs - 1)))
  ratio "FLAC / WAV time, --jobs $jobs" "${best[$((wav + 1))]}" "${best[$wav]}"
done
[[ -n $reference ]] && ratio "48 kHz mono: reference / this time" "${best[1]}" "${best[0]}"
exit 0
