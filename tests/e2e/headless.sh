#!/usr/bin/env bash
# A run without a window loads no window system, and of the modules only
# those its input and outputs need: a plain run of a 48 kHz mono 16-bit WAV
# maps none of the large libraries; pictures (a snapshot, --screens) load the
# pictures module, other audio formats the audio module, --tzx the TZX module.
# Usage: headless.sh <morvane> <make_test_tap> <work>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$1" "$2" "$3"

# The libraries each module brings.
declare -A MODULE_LIBRARIES=(
  [gtk]="libgtk libgdk"
  [pictures]="libfreetype libfontconfig libpng"
  [audio]="libsndfile libsoxr"
  [tzx]="libspectrum"
)

render_set screen rec.wav
cp rec.wav second.wav
sox_quiet rec.wav -r 44100 rec44.wav
sox_quiet rec.wav rec.flac

# check_loads <modules> <recordings> <options>: the run succeeds, decodes each
# recording, and loads exactly <modules> (with their libraries), nothing else.
check_loads() {
  local modules=$1 what="'$3' on $2"
  local -a recordings options
  read -r -a recordings <<<"$2"
  read -r -a options <<<"$3"
  rm -rf out
  set +e
  LD_DEBUG=files "$MORVANE" --no-window --output-dir out "${options[@]}" "${recordings[@]}" >run.out 2>run.debug
  local status=$?
  set -e
  ((status == 0)) || { grep -v "^ *[0-9]*:" run.debug >&2; fail "$what exited with $status"; }
  grep -q "calling init" run.debug || fail "LD_DEBUG gave nothing to check ($what)"
  local module library
  for module in "${!MODULE_LIBRARIES[@]}"; do
    if [[ " $modules " == *" $module "* ]]; then
      grep -q "calling init: .*/morvane-$module.so" run.debug || fail "$what did not load morvane-$module.so"
      continue
    fi
    for library in morvane-$module ${MODULE_LIBRARIES[$module]}; do
      if grep -E "file=[^ ]*$library" run.debug | head -3 >loaded.txt && [[ -s loaded.txt ]]; then
        cat loaded.txt >&2
        fail "$what loaded $library, which it does not need"
      fi
    done
  done
  [[ ${options[0]:-} == --version || ${options[0]:-} == --help ]] && return 0
  local recording
  for recording in "${recordings[@]}"; do
    check_records screen.tap "out/${recording%.*}"
  done
}

#            modules   recordings         options
check_loads  ""        rec.wav            ""
check_loads  ""        rec.wav            "--repair --json"
check_loads  ""        "rec.wav second.wav" "--jobs 2"
check_loads  ""        rec.wav            "--version"
check_loads  ""        rec.wav            "--help"
check_loads  pictures  rec.wav            "--snapshot snapshot.png"
[[ -s snapshot.png ]] || fail "no snapshot.png"
check_loads  pictures  rec.wav            "--screens"
ls out/rec/*.png >/dev/null 2>&1 || fail "--screens wrote no picture: $(ls out/rec)"
check_loads  audio     rec44.wav          ""
grep -q "resampled to 48000 Hz" out/rec44/Log.txt || fail "rec44.wav was not resampled"
check_loads  audio     rec.flac           ""
check_loads  tzx       rec.wav            "--tzx"
[[ -s out/rec/rec.tzx ]] || fail "--tzx wrote no rec.tzx"
check_loads  "audio tzx" "rec44.wav second.wav" "--jobs 2 --tzx"
echo "PASS: headless"
