#!/usr/bin/env bash
# Two builds (or two resamplers) on the recordings users have: seeds.sh's
# damage drawn at 48 kHz, each recording converted by sox to 44.1 kHz stereo
# (the left channel worn, the right worn by another draw), decoded with every
# channel (the default) and with --repair. Prints, for each program, the
# records of the tape recovered, the good ones that are wrong and the bad ones,
# and how many runs wrote the same TAP files byte for byte in both.
# Run by hand; its figures are for notes.
# Usage: resampling.sh OLD_MORVANE NEW_MORVANE [N] [make_test_tap] [damage_wav]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
[[ $# -ge 2 ]] || { echo "usage: $0 OLD_MORVANE NEW_MORVANE [N] [make_test_tap] [damage_wav]" >&2; exit 2; }
OLD=$(realpath "$1") NEW=$(realpath "$2")
seeds=${3:-10}
MAKE_TEST_TAP=$(realpath "${4:-build/tests/tapgen/make_test_tap}")
DAMAGE=$(realpath "${5:-build/tests/tapgen/damage_wav}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$MAKE_TEST_TAP" programs programs.tap
"$MAKE_TEST_TAP" screen screen.tap
cat programs.tap screen.tap >tape.tap
tape2wav -r 48000 tape.tap rendered.wav >/dev/null
sox -R rendered.wav -c 1 -b 16 -e signed-integer clean.wav
"$MAKE_TEST_TAP" list-records tape.tap | awk '{print $2, $5}' | sort >expected.txt

declare -A recovered=() wrong=() bad=()
same=0 runs=0
# count <program label> <output folder>
count() {
  cat "$2"/*.tap >got.tap 2>/dev/null || : >got.tap
  "$MAKE_TEST_TAP" list-records got.tap | awk '$4 == "ok" {print $2, $5}' | sort >ok.txt
  recovered[$1]=$((${recovered[$1]:-0} + $(comm -12 ok.txt expected.txt | wc -l)))
  wrong[$1]=$((${wrong[$1]:-0} + $(comm -23 ok.txt expected.txt | wc -l)))
  bad[$1]=$((${bad[$1]:-0} + $("$MAKE_TEST_TAP" list-records got.tap | awk '$4 != "ok"' | wc -l)))
}

for kind in dropouts dips noise6; do
  for ((seed = 1; seed <= seeds; ++seed)); do
    for side in 1 2; do
      draw=$((2 * seed - 2 + side))
      case $kind in
        dropouts) "$DAMAGE" --dropouts 3,4,-16 --seed "$draw" clean.wav "side$side.wav" ;;
        dips) "$DAMAGE" --dips 0.5,50,-20 --seed "$draw" clean.wav "side$side.wav" ;;
        noise6) sox -R -D clean.wav quiet.wav vol 0.25 && "$DAMAGE" --noise 6 --seed "$draw" quiet.wav "side$side.wav" ;;
      esac
    done
    sox -R -D -M side1.wav side2.wav -r 44100 -b 16 rec.wav
    for mode in plain repair; do
      options=()
      [[ $mode == repair ]] && options=(--repair)
      for label in old new; do
        program=$OLD
        [[ $label == new ]] && program=$NEW
        rm -rf "out-$label"
        "$program" --no-window -q --output-dir "out-$label" "${options[@]}" rec.wav >/dev/null 2>&1 || true
        count "$label $mode" "out-$label/rec"
      done
      runs=$((runs + 1))
      if diff -q <(cat out-old/rec/*.tap 2>/dev/null) <(cat out-new/rec/*.tap 2>/dev/null) >/dev/null; then
        same=$((same + 1))
      fi
    done
  done
done

expected=$(($(wc -l <expected.txt) * seeds * 3))
printf '%-14s %12s %10s %5s\n' run recovered wrong-good bad
for label in "old plain" "new plain" "old repair" "new repair"; do
  printf '%-14s %12s %10s %5s\n' "$label" "${recovered[$label]}/$expected" "${wrong[$label]}" "${bad[$label]}"
done
echo "runs whose TAP files are the same in both: $same of $runs"
