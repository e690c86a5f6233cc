#!/usr/bin/env bash
# Recovery over many damage draws: each kind of damage with seeds 1..N, each
# mode, totals of blocks recovered, good blocks that are wrong, and bad ones.
# Run by hand after measure.sh (it reuses measure.sh's recordings).
# Usage: seeds.sh [N] [morvane] [make_test_tap] [damage_wav] [measure.sh's work folder]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
seeds=${1:-10}
MORVANE=${2:-build/morvane}
MAKE_TEST_TAP=${3:-build/tests/tapgen/make_test_tap}
DAMAGE=${4:-build/tests/tapgen/damage_wav}
SOURCE=${5:-/tmp/recovery}
for tool in "$MORVANE" "$MAKE_TEST_TAP" "$DAMAGE"; do [[ -x $tool ]] || { echo "no $tool: build first" >&2; exit 1; }; done
[[ -f $SOURCE/tape.tap && -f $SOURCE/rec/clean.wav ]] || { echo "run tests/recovery/measure.sh first" >&2; exit 1; }
MORVANE=$(realpath "$MORVANE") MAKE_TEST_TAP=$(realpath "$MAKE_TEST_TAP") DAMAGE=$(realpath "$DAMAGE")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$MAKE_TEST_TAP" list-records "$SOURCE/tape.tap" | awk '{print $2, $5}' | sort >expected.txt
sox -R -D "$SOURCE/rec/clean.wav" quiet.wav vol 0.25
sox -R -D "$SOURCE/rec/clean.wav" faster.wav vol 0.5 speed 1.01 rate 48000
sox -R -n -r 48000 -c 1 -b 16 -e signed-integer lead.wav trim 0 1.5
sox -R lead.wav faster.wav take2.clean.wav

# count <output folder>: adds its records to the totals.
count() {
  cat "$1"/*.tap >got.tap 2>/dev/null || : >got.tap
  "$MAKE_TEST_TAP" list-records got.tap | awk '$4 == "ok" {print $2, $5}' | sort >ok.txt
  RECOVERED=$((RECOVERED + $(comm -12 ok.txt expected.txt | wc -l)))
  WRONG=$((WRONG + $(comm -23 ok.txt expected.txt | wc -l)))
  BAD=$((BAD + $("$MAKE_TEST_TAP" list-records got.tap | awk '$4 == "bad"' | wc -l)))
}

# run <kind> <mode options...>
run() {
  local kind=$1
  shift
  RECOVERED=0 WRONG=0 BAD=0
  local start seed
  start=$(date +%s.%N)
  for ((seed = 1; seed <= seeds; seed++)); do
    rm -rf out
    case $kind in
      dropouts) "$DAMAGE" --dropouts 3,4,-16 --seed "$seed" "$SOURCE/rec/clean.wav" rec.wav ;;
      dips) "$DAMAGE" --dips 0.5,50,-20 --seed "$seed" "$SOURCE/rec/clean.wav" rec.wav ;;
      noise6) "$DAMAGE" --noise 6 --seed "$seed" quiet.wav rec.wav ;;
      stereo)
        "$DAMAGE" --dropouts 3,4,-16 --seed $((2 * seed - 1)) "$SOURCE/rec/clean.wav" left.wav
        "$DAMAGE" --dropouts 3,4,-16 --seed $((2 * seed)) "$SOURCE/rec/clean.wav" right.wav
        "$DAMAGE" --stereo left.wav right.wav rec.wav
        ;;
      takes)
        "$DAMAGE" --dropouts 3,4,-16 --seed $((2 * seed - 1)) "$SOURCE/rec/clean.wav" rec.wav
        "$DAMAGE" --dropouts 3,4,-16 --seed $((2 * seed)) take2.clean.wav take2.wav
        ;;
    esac
    local -a recordings=(rec.wav)
    [[ " $* " == *" --merge "* ]] && recordings+=(take2.wav)
    "$MORVANE" --no-window --output-dir out "$@" "${recordings[@]}" >/dev/null 2>&1 || true
    count out/rec
  done
  local expected=$(($(wc -l <expected.txt) * seeds))
  printf '%-9s %-28s %9s %10s %5s %8.1f\n' "$kind" "${*:-default}" "$RECOVERED/$expected" "$WRONG" "$BAD" \
    "$(echo "$(date +%s.%N) - $start" | bc)"
}

printf '%-9s %-28s %9s %10s %5s %8s\n' kind mode recovered wrong-good bad seconds
for kind in dropouts dips noise6; do
  run "$kind" --plain
  run "$kind" --plain --repair
  run "$kind"
done
run stereo --plain --channel 1
run stereo --plain
run stereo
run takes --plain
run takes --plain --merge
run takes --merge
