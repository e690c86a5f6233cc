#!/usr/bin/env bash
# Measures how the program reads libspectrum's own test tapes (from its
# Debian source package, with complete-tzx.tzx made by its Perl script):
# each is rendered with tape2wav at 48 kHz mono and at 44.1 kHz stereo,
# decoded by default with --tzx, and the program's TZX compared block by
# block with the tape (compare_tapes.py; a TAP or PZX through tapeconv).
# Prints a table; not a test: it passes whatever it measures.
#
# Usage: library_tapes.sh <morvane> <work>
# The source package is fetched once into <work>/src and kept.
set -euo pipefail
export LC_ALL=C
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)

(($# == 2)) || { echo "usage: library_tapes.sh <morvane> <work>" >&2; exit 2; }
MORVANE=$(realpath "$1")
WORK=$(realpath -m "$2")
for tool in python3 perl tape2wav tapeconv sox; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (run scripts/setup)" >&2; exit 1; }
done
mkdir -p "$WORK/src"

tests=("$WORK"/src/libspectrum-*/test)
if [[ ! -d ${tests[0]} ]]; then
  # shellcheck source=../../scripts/debian-sources.sh
  source "$ROOT/scripts/debian-sources.sh"
  if ! (debian_sources_init "$WORK/apt" && cd "$WORK/src" && fetch_source libspectrum) >"$WORK/fetch.log" 2>&1; then
    cat "$WORK/fetch.log" >&2
    echo "library_tapes.sh: could not fetch libspectrum's source package" >&2
    exit 1
  fi
  tests=("$WORK"/src/libspectrum-*/test)
fi
TESTS=${tests[0]}

rm -rf "$WORK/tapes" "$WORK/runs"
mkdir -p "$WORK/tapes" "$WORK/runs"
perl "$TESTS/complete-tzx.pl" >"$WORK/tapes/complete-tzx.tzx"
# Every tape libspectrum reads; the invalid ones are there to be refused.
for tape in "$TESTS"/*.tzx "$TESTS"/*.tap "$TESTS"/*.pzx "$TESTS"/*.csw; do
  name=$(basename "$tape")
  [[ $name == invalid* ]] && continue
  cp "$tape" "$WORK/tapes/"
done

# original_tzx <tape>: the tape as a TZX to compare with.
original_tzx() {
  case $1 in
    *.tzx) echo "$1" ;;
    *) tapeconv "$1" "$1.tzx" >/dev/null 2>&1 && echo "$1.tzx" ;;
  esac
}

# render <tape> <48k_mono|44k_stereo> <out.wav>
render() {
  if [[ $2 == 48k_mono ]]; then
    tape2wav -r 48000 "$1" "$3"
  else
    tape2wav -r 44100 "$1" "${3%.wav}.raw.wav" && sox -R -D "${3%.wav}.raw.wav" -c 2 "$3" remix 1 1
  fi
}

printf '%-26s %-10s %6s %6s %7s %5s %7s %5s %6s  %s\n' tape recording blocks exact timings lost flagged false signal note
for tape in "$WORK"/tapes/*; do
  [[ $tape == *.tap.tzx || $tape == *.pzx.tzx || $tape == *.csw.tzx ]] && continue
  name=$(basename "$tape")
  original=$(original_tzx "$tape") || { printf '%-26s tapeconv cannot convert it\n' "$name"; continue; }
  for recording in 48k_mono 44k_stereo; do
    run=$WORK/runs/${name%.*}_$recording
    mkdir -p "$run"
    note= recovered=$run/out/in/in.tzx
    if ! render "$tape" "$recording" "$run/in.wav" >"$run/render.log" 2>&1; then
      note="tape2wav cannot render it"
    else
      status=0
      "$MORVANE" --no-window --tzx --output-dir "$run/out" "$run/in.wav" >"$run/morvane.log" 2>&1 || status=$?
      [[ -s $recovered ]] || note="no TZX (status $status)"
    fi
    rm -f "$run/in.wav" "$run/in.raw.wav"
    if [[ ! -s $recovered ]]; then
      recovered=$run/empty.tzx
      printf 'ZXTape!\x1a\x01\x14' >"$recovered"
    fi
    counts=$(python3 "$HERE/compare_tapes.py" "$original" "$recovered" 2>"$run/compare.log") ||
      { counts="- - - - - - -" note="${note:+$note; }the comparison failed: $(tail -n 1 "$run/compare.log")"; }
    python3 "$HERE/compare_tapes.py" "$original" "$recovered" --details >"$run/details.txt" 2>&1 || true
    # shellcheck disable=SC2086  # the counts are words
    printf '%-26s %-10s %6s %6s %7s %5s %7s %5s %6s  %s\n' "$name" "$recording" $counts "$note"
  done
done
