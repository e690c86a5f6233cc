#!/usr/bin/env bash
# The real client: tapes whose BASIC program loads, at ROM speed, a loader of
# our own that reads a screen in its own scheme (make_tape.py: a turbo block
# with a pilot, or a leader and bits no pilot-and-sync reader knows). Each
# tape is rendered with tape2wav, degraded with sox and decoded with --turbo
# --tzx; Fuse loads the program's TZX and the screen must come out pixel for
# pixel (fuse_load.sh).
#
# Usage: client_test.sh <morvane> <work> [--original] [CASE...]
#   CASE: pilot_48k leader_48k pilot_44k_stereo leader_44k_stereo (all when none)
#   --original: no decoding; Fuse loads the tapes as made (the turbo block, the
#   leader as pulse symbols and as a direct recording), and damaged copies
#   that must fail: this checks the loaders and the harness on their own.
# Exit status 77 (skipped) when the program has no --turbo.
set -euo pipefail
export LC_ALL=C
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

(($# >= 2)) || { echo "usage: client_test.sh <morvane> <work> [--original] [CASE...]" >&2; exit 2; }
MORVANE=$(realpath "$1")
WORK=$2
shift 2
original=0
cases=()
for arg in "$@"; do
  case $arg in
    --original) original=1 ;;
    pilot_48k | leader_48k | pilot_44k_stereo | leader_44k_stereo) cases+=("$arg") ;;
    *) fail "unknown case $arg" ;;
  esac
done
((${#cases[@]})) || cases=(pilot_48k leader_48k pilot_44k_stereo leader_44k_stereo)

for tool in python3 pasmo tape2wav tzxlist sox soxi fuse-sdl xvfb-run xdotool import; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (run scripts/setup)"
done
if ((!original)); then
  help=$("$MORVANE" --help 2>&1) || fail "$MORVANE --help exited with $?"
  if [[ $help != *--turbo* ]]; then
    echo "SKIP: $MORVANE --help lists no --turbo"
    exit 77
  fi
fi

rm -rf "$WORK"
mkdir -p "$WORK"
cd "$WORK"

tape_maker() {
  python3 "$HERE/make_tape.py" "$@" || fail "make_tape.py $*"
}

# loader <scheme>: loader_<scheme>.bin, assembled with the scheme's timings.
loader() {
  local scheme=$1 equ
  [[ -s loader_$scheme.bin ]] && return
  equ=$(tape_maker equ "$scheme")
  # shellcheck disable=SC2086  # the options are words
  pasmo -I "$HERE" $equ "$HERE/loader_$scheme.asm" "loader_$scheme.bin" >"loader_$scheme.log" 2>&1 ||
    { cat "loader_$scheme.log" >&2; fail "pasmo loader_$scheme.asm"; }
}

# tape <scheme> <out.tzx> [make_tape.py options]
tape() {
  local scheme=$1 out=$2
  shift 2
  loader "$scheme"
  tape_maker tape "$scheme" "loader_$scheme.bin" "$out" "$@"
}

# fuse_ok <tzx>: Fuse loads the screen pixel for pixel.
fuse_ok() {
  bash "$HERE/fuse_load.sh" "$1" screen.scr "fuse-$(basename "$1" .tzx)" || fail "$1 did not load in Fuse (above)"
}

# fuse_fails <tzx> <expected message>: Fuse's load fails, saying so.
fuse_fails() {
  local tzx=$1 expected=$2 name status=0
  name=$(basename "$tzx" .tzx)
  bash "$HERE/fuse_load.sh" "$tzx" screen.scr "fuse-$name" >"$name.fuse.txt" 2>&1 || status=$?
  ((status == 1)) || { cat "$name.fuse.txt" >&2; fail "$tzx: the check exited with $status, not 1"; }
  grep -q -F -e "$expected" "$name.fuse.txt" ||
    { cat "$name.fuse.txt" >&2; fail "$tzx: the check did not say '$expected'"; }
  echo "$tzx fails as it should: $(sed 's/^FAIL: [^:]*: //' "$name.fuse.txt")"
}

sox_quiet() {
  sox -R -D "$@" 2>>sox.log || { cat sox.log >&2; fail "sox $*"; }
}

# recording <tzx> <rate> <channels> <out.wav>: tape2wav's rendering at the
# rate, halved, low-passed at 8 kHz, with white noise about 30 dB below the
# signal (independent in each channel; the same on every run).
recording() {
  local tzx=$1 rate=$2 channels=$3 out=$4
  local format=(-r "$rate" -c "$channels" -b 16 -e signed-integer) remix=()
  ((channels == 2)) && remix=(remix 1 1)
  tape2wav -r "$rate" "$tzx" "$out.raw.wav" >/dev/null || fail "tape2wav $tzx"
  sox_quiet "$out.raw.wav" "${format[@]}" "$out.filtered.wav" "${remix[@]}" vol 0.5 lowpass 8000
  sox_quiet -n "${format[@]}" "$out.noise.wav" synth "$(soxi -D "$out.filtered.wav")" whitenoise
  sox_quiet -m -v 1 "$out.filtered.wav" -v 0.0274 "$out.noise.wav" "${format[@]}" "$out"
  rm -f "$out.raw.wav" "$out.filtered.wav" "$out.noise.wav"
}

tape_maker screen screen.scr

if ((original)); then
  tape pilot pilot.tzx
  tape leader leader.tzx
  tape leader leader_direct.tzx --direct 44100
  for tzx in pilot.tzx leader.tzx leader_direct.tzx; do
    fuse_ok "$tzx"
  done
  # The checks can fail: one pixel that the checksum was made to fit, a
  # checksum one bit off, a tape without the screen.
  tape pilot pilot_pixel.tzx --damage pixel
  fuse_fails pilot_pixel.tzx "the loader found the checksum right; 1 of 49152 pixels differ"
  tape leader leader_checksum.tzx --damage checksum
  fuse_fails leader_checksum.tzx "the loader found a wrong flag or checksum"
  tape pilot pilot_missing.tzx --damage missing
  fuse_fails pilot_missing.tzx "the loader found no block"
  echo "PASS: the tapes as made load pixel for pixel; the damaged ones fail"
  exit 0
fi

for case_name in "${cases[@]}"; do
  scheme=${case_name%%_*}
  case $case_name in
    *_48k) rate=48000 channels=1 ;;
    *_44k_stereo) rate=44100 channels=2 ;;
  esac
  tape "$scheme" "$scheme.tzx"
  recording "$scheme.tzx" "$rate" "$channels" "$case_name.wav"
  status=0
  "$MORVANE" --no-window --turbo --tzx --output-dir out "$case_name.wav" >"$case_name.log" 2>&1 || status=$?
  # 3: read, with signal kept raw (the leader scheme's screen is kept so).
  ((status == 0 || status == 3)) || { cat "$case_name.log" >&2; fail "$case_name.wav: the program exited with $status"; }
  tzx=out/$case_name/$case_name.tzx
  [[ -s $tzx ]] || { cat "$case_name.log" >&2; fail "no $tzx"; }
  tzxlist "$tzx" >"$case_name.tzxlist" 2>&1 || { cat "$case_name.tzxlist" >&2; fail "tzxlist $tzx"; }
  # The screen's block: a turbo block of its bytes (flag and checksum too),
  # or the signal as it was.
  case $scheme in
    pilot) block="Block type 0x11" length="Data length: 6914 bytes" ;;
    leader) block="Block type 0x15" length="" ;;
  esac
  awk -v block="$block" -v size="$length" '
    /^--= Block/ { in_block = 0 }
    index($0, block) { in_block = 1; if (size == "") found = 1 }
    in_block && size != "" && index($0, size) { found = 1 }
    END { exit !found }' "$case_name.tzxlist" ||
    { cat "$case_name.log" "$case_name.tzxlist" >&2; fail "$tzx has no '$block' ${length:+of $length }(its listing above)"; }
  fuse_ok "$tzx"
done
echo "PASS: ${cases[*]}"
