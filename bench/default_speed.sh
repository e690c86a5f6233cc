#!/usr/bin/env bash
# The whole recovery pipeline against the plain reading, as whole processes
# under GNU time: one tape rendering repeated to each length (8 and 32
# minutes by default) as clean 48 kHz mono 16-bit WAV, and made by sox into
# 44.1 kHz stereo. Each recording is decoded plainly and by the pipeline
# (repair, every channel, blocks at other timings, raw signal kept), the
# stereo one on one thread (--jobs 1); R runs of each (7 by default), taken
# in turn. Prints per run the best and the median time, the real-time
# factor of the best, the peak RSS, and per recording the pipeline's time
# over the plain one's (of the bests and of the medians); the peak RSS at
# the two lengths shows whether memory grows with the recording.
#
#   [TOOLS=DIR] [WORK=DIR] bench/default_speed.sh [PROGRAM] [R] ["M1 M2"]
#
# Needs tape2wav and sox, and the test tools (DIR: build/tests/tapgen); the
# recordings stay in WORK (/tmp/morvane-default-speed) for the next run.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
program=$(realpath "${1:-$root/build/morvane}") repetitions=${2:-7}
lengths=${3:-8 32} tools=${TOOLS:-$root/build/tests/tapgen} work=${WORK:-/tmp/morvane-default-speed}
source "$here/repeated_tape.sh"
enter_work "$work" "$program" "$tools/make_test_tap"

# The plain reading: --plain where the program has it (the pipeline being
# its default), else no option. The pipeline: every pass asked for.
plain=()
"$program" --help 2>&1 | grep -q -- '--plain' && plain=(--plain)
pipeline=(--repair --turbo --channel all)

labels=() commands=() audio=()
add() {
  labels+=("$1")
  audio+=("$2")
  shift 2
  commands+=("$*")
}
for minutes in $lengths; do
  if [[ ! -e m48-$minutes.wav ]]; then
    repeated_tape "$tools/make_test_tap" 48000 "$minutes" "m48-$minutes.wav"
    sox -V1 "m48-$minutes.wav" -r 44100 -c 2 "s44-$minutes.wav"
  fi
  seconds=$(soxi -D "m48-$minutes.wav")
  add "$minutes min 48 kHz mono, plain" "$seconds" "${plain[@]}" "m48-$minutes.wav"
  add "$minutes min 48 kHz mono, pipeline" "$seconds" "${pipeline[@]}" "m48-$minutes.wav"
  add "$minutes min 44.1 kHz stereo, plain, --jobs 1" "$seconds" "${plain[@]}" --jobs 1 "s44-$minutes.wav"
  add "$minutes min 44.1 kHz stereo, pipeline, --jobs 1" "$seconds" "${pipeline[@]}" --jobs 1 "s44-$minutes.wav"
done

declare -a times kib
for ((r = 0; r < repetitions; ++r)); do
  for i in "${!commands[@]}"; do
    read -r -a command <<<"${commands[$i]}"
    timed_run "$program" "${command[@]}"
    times[$i]="${times[$i]:-} $elapsed"
    kib[$i]=$peak_kib
  done
done

# best <times...>, median <times...>
best() { printf '%s\n' "$@" | sort -g | head -1; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "best and median of $repetitions runs, $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
declare -a bests medians
for i in "${!labels[@]}"; do
  read -r -a runs <<<"${times[$i]}"
  bests[$i]=$(best "${runs[@]}")
  medians[$i]=$(median "${runs[@]}")
  printf '%-46s %6.2f s best %6.2f s median %6.0fx real time  peak RSS %5.1f MiB\n' "${labels[$i]}" "${bests[$i]}" \
    "${medians[$i]}" "$(awk -v a="${audio[$i]}" -v t="${bests[$i]}" 'BEGIN { print a / t }')" \
    "$(awk -v k="${kib[$i]}" 'BEGIN { print k / 1024 }')"
done
for ((i = 0; i < ${#labels[@]}; i += 2)); do
  awk -v l="${labels[$i]/, plain/, pipeline / plain}" -v a="${bests[$((i + 1))]}" -v b="${bests[$i]}" \
    -v c="${medians[$((i + 1))]}" -v d="${medians[$i]}" \
    'BEGIN { printf "%-46s %6.2f of the bests, %.2f of the medians\n", l, a / b, c / d }'
done
