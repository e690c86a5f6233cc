#!/usr/bin/env bash
# The real client: tapes whose BASIC program loads, at ROM speed, a loader of
# our own that reads a screen in its own scheme (make_tape.py: turbo blocks
# at other timings, chained with no pause, bits of unequal halves, symbols of
# two bits, a custom pilot and sync, a sync of four pulses, or a leader of
# two pulse lengths and bits of a fixed pulse and a data pulse). Each tape
# is rendered with tape2wav, degraded with sox and decoded by default with
# --tzx --csw; Fuse loads the program's TZX, then its CSW, and the screen
# must come out pixel for pixel from each (fuse_load.sh). pilot_takes: two
# takes of the pilot tape, the first with dither alone over the loader's
# bytes, decoded with --merge: the TZX plays each block once, the loader's
# from take 2, with no raw signal.
#
# Usage: client_test.sh <morvane> <work> [CASE...]
#        client_test.sh <morvane> <work> --original [SCHEME...]
#   SCHEME: pilot leader rom15 rom2 rom3 chain asym quad custom sync4 (all when none)
#   CASE: SCHEME_48k, SCHEME_44k_stereo or pilot_takes (all when none)
#   --original: no decoding; Fuse loads the tapes as made (the leader also as
#   a direct recording), and damaged copies that must fail: this checks the
#   loaders and the harness on their own.
# Exit status 77 (skipped) when the program has no --turbo.
set -euo pipefail
export LC_ALL=C
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

SCHEMES=(pilot leader rom15 rom2 rom3 chain asym quad custom sync4)
# What the program's TZX must hold of each scheme's screen: blocks, each
# "<its type>|<a line of its listing>" (no line: the type alone).
declare -A EXPECTED=(
  [pilot]="Block type 0x11|Data length: 6914 bytes"
  [leader]="Block type 0x19|Symbols in block: 55312"
  [rom15]="Block type 0x11|Data length: 6914 bytes"
  [rom2]="Block type 0x11|Data length: 6914 bytes"
  [rom3]="Block type 0x11|Data length: 6914 bytes"
  [chain]="Block type 0x11|Data length: 6146 bytes;Block type 0x11|Data length: 770 bytes"
  [asym]="Block type 0x19|Symbols in block: 55312"
  [quad]="Block type 0x19|Symbols in block: 27656"
  [custom]="Block type 0x14|Data length: 6914 bytes"
  [sync4]="Block type 0x19|Symbols in block: 55312"
)

(($# >= 2)) || { echo "usage: client_test.sh <morvane> <work> [--original] [CASE...]" >&2; exit 2; }
MORVANE=$(realpath "$1")
WORK=$2
shift 2
original=0
if [[ ${1:-} == --original ]]; then
  original=1
  shift
fi
cases=("$@")
if ((!${#cases[@]})); then
  if ((original)); then
    cases=("${SCHEMES[@]}")
  else
    for scheme in "${SCHEMES[@]}"; do cases+=("${scheme}_48k" "${scheme}_44k_stereo"); done
  fi
fi
for case_name in "${cases[@]}"; do
  scheme=$case_name
  ((original)) || scheme=${case_name%_48k} scheme=${scheme%_44k_stereo}
  [[ $case_name == pilot_takes ]] && scheme=pilot
  [[ -n ${EXPECTED[$scheme]:-} && ($original == 1 || $scheme != "$case_name") ]] || fail "unknown case $case_name"
done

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

# loader <scheme>: loader_<scheme>.bin, its source assembled with the
# scheme's timings.
loader() {
  local scheme=$1 equ source
  [[ -s loader_$scheme.bin ]] && return
  equ=$(tape_maker equ "$scheme")
  source=$(tape_maker loader "$scheme")
  # shellcheck disable=SC2086  # the options are words
  pasmo -I "$HERE" $equ "$HERE/$source.asm" "loader_$scheme.bin" >"loader_$scheme.log" 2>&1 ||
    { cat "loader_$scheme.log" >&2; fail "pasmo $source.asm for $scheme"; }
}

# tape <scheme> <out.tzx> [make_tape.py options]
tape() {
  local scheme=$1 out=$2
  shift 2
  loader "$scheme"
  tape_maker tape "$scheme" "loader_$scheme.bin" "$out" "$@"
}

# fuse_ok <tape>: Fuse loads the screen pixel for pixel from the tape (a TZX or CSW).
fuse_ok() {
  bash "$HERE/fuse_load.sh" "$1" screen.scr "fuse-$(basename "$1")" || fail "$1 did not load in Fuse (above)"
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

# takes <tzx> <name>: two takes of the pilot tape's rendering at 48 kHz:
# <name>.wav after 2 s of lead-in, nothing but the least bit's dither from
# the end of the loader's pilot past its bytes (15.5 to 17.3 s of the
# tape), which its reader reads on into as a bad block, and <name>.2.wav
# after 0.5 s, 1 % fast, at half level, whole.
takes() {
  local tzx=$1 name=$2 format=(-r 48000 -c 1 -b 16 -e signed-integer)
  tape2wav -r 48000 "$tzx" "$name.raw.wav" >/dev/null || fail "tape2wav $tzx"
  sox_quiet "$name.raw.wav" "${format[@]}" "$name.clean.wav"
  sox_quiet -n "${format[@]}" "$name.lead.wav" trim 0 2
  sox_quiet -n "${format[@]}" "$name.gap.wav" trim 0 1.8 dither
  sox_quiet "$name.clean.wav" "$name.head.wav" trim 0 15.5
  sox_quiet "$name.clean.wav" "$name.tail.wav" trim 17.3
  sox_quiet "$name.lead.wav" "$name.head.wav" "$name.gap.wav" "$name.tail.wav" "$name.wav"
  sox_quiet "$name.clean.wav" "${format[@]}" "$name.faster.wav" vol 0.5 speed 1.01 rate 48000
  sox_quiet -n "${format[@]}" "$name.lead.wav" trim 0 0.5
  sox_quiet "$name.lead.wav" "$name.faster.wav" "$name.2.wav"
}

tape_maker screen screen.scr

if ((original)); then
  for scheme in "${cases[@]}"; do
    tape "$scheme" "$scheme.tzx"
    fuse_ok "$scheme.tzx"
    # The checks can fail: a checksum one bit off (of the last block); the
    # screen at the ROM's timings, which a loader at other timings does not
    # find; for the pilot, one pixel that the checksum was made to fit and a
    # tape without the screen.
    tape "$scheme" "${scheme}_checksum.tzx" --damage checksum
    fuse_fails "${scheme}_checksum.tzx" "the loader found a wrong flag or checksum"
    if [[ $scheme == rom* ]]; then
      tape "$scheme" "${scheme}_rom.tzx" --damage rom
      fuse_fails "${scheme}_rom.tzx" "the loader found no block"
    fi
  done
  if [[ " ${cases[*]} " == *" pilot "* ]]; then
    tape pilot pilot_pixel.tzx --damage pixel
    fuse_fails pilot_pixel.tzx "the loader found the checksum right; 1 of 49152 pixels differ"
    tape pilot pilot_missing.tzx --damage missing
    fuse_fails pilot_missing.tzx "the loader found no block"
  fi
  if [[ " ${cases[*]} " == *" leader "* ]]; then
    tape leader leader_direct.tzx --direct 44100
    fuse_ok leader_direct.tzx
  fi
  echo "PASS: the tapes of ${cases[*]} as made load pixel for pixel; the damaged ones fail"
  exit 0
fi

# has_blocks <listing> <expected>: the listing has a block for each of the
# expected ones (EXPECTED's form), each of that type with that line.
has_blocks() {
  local listing=$1 wanted type line
  local -a all
  IFS=';' read -r -a all <<<"$2"
  for wanted in "${all[@]}"; do
    type=${wanted%%|*} line=${wanted#*|}
    awk -v type="$type" -v line="$line" '
      /^--= Block/ { in_block = 0 }
      index($0, type) { in_block = 1; if (line == "") found = 1 }
      in_block && line != "" && index($0, line) { found = 1 }
      END { exit !found }' "$listing" || { echo "no '$type' ${line:+with '$line'}"; return 1; }
  done
}

for case_name in "${cases[@]}"; do
  scheme=${case_name%_48k} scheme=${scheme%_44k_stereo}
  recordings=("$case_name.wav")
  case $case_name in
    *_48k) rate=48000 channels=1 ;;
    *_44k_stereo) rate=44100 channels=2 ;;
    pilot_takes) scheme=pilot recordings=(--merge "$case_name.wav" "$case_name.2.wav") ;;
  esac
  tape "$scheme" "$scheme.tzx"
  if [[ $case_name == pilot_takes ]]; then takes "$scheme.tzx" "$case_name"; else recording "$scheme.tzx" "$rate" "$channels" "$case_name.wav"; fi
  status=0
  "$MORVANE" --no-window --tzx --csw --output-dir out "${recordings[@]}" >"$case_name.log" 2>&1 || status=$?
  # 3: read, with signal kept raw.
  ((status == 0 || status == 3)) || { cat "$case_name.log" >&2; fail "$case_name.wav: the program exited with $status"; }
  tzx=out/$case_name/$case_name.tzx
  [[ -s $tzx ]] || { cat "$case_name.log" >&2; fail "no $tzx"; }
  tzxlist "$tzx" >"$case_name.tzxlist" 2>&1 || { cat "$case_name.tzxlist" >&2; fail "tzxlist $tzx"; }
  # The screen's blocks: of its bytes (flag and checksum too) at its
  # timings, or the signal as it was.
  missing=$(has_blocks "$case_name.tzxlist" "${EXPECTED[$scheme]}") ||
    { cat "$case_name.log" "$case_name.tzxlist" >&2; fail "$tzx: $missing (its listing above)"; }
  if [[ $case_name == pilot_takes ]] && grep -q -E "Block type 0x(15|18)" "$case_name.tzxlist"; then
    cat "$case_name.log" "$case_name.tzxlist" >&2
    fail "$tzx: raw signal of take 1 beside the blocks (its listing above)"
  fi
  fuse_ok "$tzx"
  # The CSW: the TZX's pulses, each a whole number of samples.
  csw=out/$case_name/$case_name.csw
  [[ -s $csw ]] || { cat "$case_name.log" >&2; fail "no $csw"; }
  fuse_ok "$csw"
done
echo "PASS: ${cases[*]}"
