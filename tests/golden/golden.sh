#!/usr/bin/env bash
# Golden outputs: the recordings below decoded by the plain reading (--plain)
# with the default settings (and a few others) must give exactly the files recorded in expected.sha256: Log.txt,
# TAP and raw files, standard output, the final canvas picture and a series of
# snapshots. The recordings are made afresh (tape2wav, sox in repeatable mode),
# and their own hashes are listed too, so a changed input shows as such.
# Usage: golden.sh <morvane> <make_test_tap> <work> <demo.wav> [--update]
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
e2e_init "$1" "$2" "$3"
demo=$4
update=${5:-}
expected="$(dirname "${BASH_SOURCE[0]}")/expected.sha256"
[[ $expected == /* ]] || expected="$OLDPWD/$expected"

mkdir -p in
cp "$demo" in/demo.wav
for set in programs screen headerless oddnames; do
  render_set "$set" "$set.clean.wav"
  for variant in clean bandlimited inverted slow fast noise; do
    degrade "$variant" "$set.clean.wav" "in/${set}_$variant.wav"
  done
done
# Worn beyond repair in places: bad checksums and every doubt counter.
sox_quiet -n "${WAV_FORMAT[@]}" worn_noise.wav synth "$(soxi -D programs.clean.wav)" whitenoise
sox_quiet -m -v 0.5 programs.clean.wav -v 0.25 worn_noise.wav "${WAV_FORMAT[@]}" worn_mix.wav
sox_quiet worn_mix.wav "${WAV_FORMAT[@]}" in/programs_worn.wav speed 1.1 rate 48000 lowpass 3000
# Two tapes with a pause line between them.
trim_trailing_pause programs.clean.wav first.wav
silence 5 gap.wav
sox_quiet first.wav gap.wav headerless.clean.wav "${WAV_FORMAT[@]}" in/joined.wav
run() {  # run <name> <args...>: stdout of the run into out/<name>.stdout
  local name=$1
  shift
  mkdir -p out
  set +e
  "$MORVANE" --no-window --plain --output-dir out "$@" >"out/$name.stdout" 2>/dev/null
  echo "$?" >"out/$name.status"
  set -e
}

for recording in in/*.wav; do
  name=$(basename "$recording" .wav)
  run "$name" "$recording"
done
for mode in 0 2 3; do
  mkdir -p "mode$mode"
  cp in/oddnames_clean.wav "mode$mode/oddnames_mode$mode.wav"
  run "oddnames_mode$mode" --set "TapNamingMode=$mode" "mode$mode/oddnames_mode$mode.wav"
done
mkdir -p pictures
cp in/demo.wav pictures/demo_pictures.wav
run demo_pictures --snapshot out/demo_pictures.png --snapshot-every 400 pictures/demo_pictures.wav
cp in/programs_worn.wav pictures/worn_pictures.wav
run worn_pictures --snapshot out/worn_pictures.png pictures/worn_pictures.wav

actual="$WORK/actual.sha256"
(
  cd "$WORK"
  find in out -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum
) >"$actual"

if [[ $update == --update ]]; then
  cp "$actual" "$expected"
  echo "golden: wrote $(wc -l <"$expected") hashes to $expected"
  exit 0
fi
if ! diff "$expected" "$actual" >"$WORK/golden.diff"; then
  echo "Golden outputs expected (<) against this build's (>):" >&2
  cat "$WORK/golden.diff" >&2
  if grep -q ' in/' "$WORK/golden.diff"; then
    echo "Some recordings (in/...) differ: tape2wav or sox made other samples than when the hashes were taken." >&2
  fi
  fail "outputs differ from the golden ones (update with: $0 ... --update after checking why)"
fi
echo "PASS: $(wc -l <"$actual") files equal to the golden ones"

# --repair leaves a recording whose blocks all pass as it is: the same TAP
# files, and the same log.
repaired=0
for recording in in/*.wav; do
  name=$(basename "$recording" .wav)
  grep -q "Checksum: Error" "out/$name/Log.txt" && continue
  mkdir -p repaired
  "$MORVANE" --no-window --plain --repair --output-dir repaired "$recording" >/dev/null 2>&1 || fail "--repair failed on $recording"
  diff -r "out/$name" "repaired/$name" >&2 || fail "--repair changed the output of $recording, whose blocks all pass"
  repaired=$((repaired + 1))
done
((repaired >= 20)) || fail "only $repaired recordings with every block good: a weak check of --repair"
echo "PASS: --repair left the output of $repaired recordings alone"
