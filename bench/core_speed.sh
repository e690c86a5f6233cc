#!/usr/bin/env bash
# The 48 kHz mono plain path as whole processes: two builds of the program
# timed in turn on the same generated recordings (clean and worn), each run
# under GNU time, with the best and median wall-clock time, the real-time
# factor, the peak RSS, and a check that both builds wrote the same files.
# Usage: bench/core_speed.sh BASELINE CANDIDATE [--minutes M] [--runs R] [--work DIR]
#   BASELINE, CANDIDATE: build directories with morvane (one of them also with bench/tape_recording)
set -euo pipefail
usage() { echo "usage: $0 BASELINE_BUILD CANDIDATE_BUILD [--minutes M] [--runs R] [--work DIR]" >&2; exit 2; }
(($# >= 2)) || usage
builds=("$1" "$2")
shift 2
minutes=21 runs=11 work=
while (($#)); do
  case $1 in
    --minutes) minutes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    *) usage ;;
  esac
done
for build in "${builds[@]}"; do
  [[ -x $build/morvane ]] || { echo "$build/morvane: no such program" >&2; exit 1; }
done
[[ -n $work ]] || { work=$(mktemp -d); trap 'rm -rf "$work"' EXIT; }
mkdir -p "$work"
seconds=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 }')
# The recordings come from whichever build has the generator.
recorder=${builds[1]}/bench/tape_recording
[[ -x $recorder ]] || recorder=${builds[0]}/bench/tape_recording
[[ -x $recorder ]] || { echo "neither build has bench/tape_recording" >&2; exit 1; }
"$recorder" "$seconds" "$work/clean.wav" >/dev/null
"$recorder" --worn "$seconds" "$work/worn.wav" >/dev/null

# One run: wall seconds (to the microsecond; GNU time's %e has only two
# decimals) and GNU time's peak KiB, appended to the build's list.
run() {
  local build=$1 recording=$2 label=$3 start end
  rm -rf "$work/out-$label"
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/time" "$build/morvane" --no-window -q --output-dir "$work/out-$label" \
    "$work/$recording.wav"
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 )) $(cat "$work/time")" |
    awk '{ printf "%.6f %d\n", $1 / 1e6, $2 }' >>"$work/times-$label-$recording"
}

summary() {
  sort -n "$1" | awk -v s="$seconds" '
    { t[NR] = $1; if ($2 > peak) peak = $2 }
    END { best = t[1]; median = t[int((NR + 1) / 2)]
          printf "best %6.3f s %6.0fx  median %6.3f s %6.0fx  peak RSS %5.1f MiB\n", best, s / best, median, s / median, peak / 1024 }'
}

for recording in clean worn; do
  rm -f "$work"/times-*-"$recording"
  for ((i = 0; i < runs; ++i)); do
    run "${builds[0]}" "$recording" baseline
    run "${builds[1]}" "$recording" candidate
  done
  if ! diff -r "$work/out-baseline" "$work/out-candidate" >/dev/null; then
    echo "$recording: the two builds wrote different files" >&2
    exit 1
  fi
  echo "$recording, $minutes min, $runs runs each, taken in turn (same output):"
  echo "  baseline   $(summary "$work/times-baseline-$recording")"
  echo "  candidate  $(summary "$work/times-candidate-$recording")"
  paste "$work/times-baseline-$recording" "$work/times-candidate-$recording" | awk '{ print $1 / $3 }' | sort -n |
    awk '{ r[NR] = $1 } END { printf "  median ratio of the paired runs (baseline / candidate): %.2f\n", r[int((NR + 1) / 2)] }'
done
