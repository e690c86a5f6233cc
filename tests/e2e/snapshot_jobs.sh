#!/usr/bin/env bash
# --snapshot and --snapshot-every with --jobs: recordings decoded at once,
# each on a canvas of its own, give every picture (at the wraps and at the
# end) and every folder that a run of that recording alone gives. Two
# recordings of one name leave the later one's picture, as a serial run does.
# Usage: snapshot_jobs.sh <morvane> <make_test_tap> <work>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$1" "$2" "$3"

mkdir -p in alone together
for set in programs screen; do
  render_set "$set" "$set.clean.wav"
  for variant in clean noise; do degrade "$variant" "$set.clean.wav" "in/${set}_$variant.wav"; done
done
recordings=(in/*.wav)
((${#recordings[@]} == 4)) || fail "recordings: ${recordings[*]}"

for recording in "${recordings[@]}"; do
  name=$(basename "$recording" .wav)
  "$MORVANE" --no-window --plain -q --output-dir alone --snapshot "alone/shot-$name.png" --snapshot-every 200 "$recording" ||
    fail "$name alone: status $?"
done
"$MORVANE" --no-window --plain -q --jobs 4 --output-dir together --snapshot together/shot.png --snapshot-every 200 \
  "${recordings[@]}" || fail "--jobs 4: status $?"

pictures=$(cd alone && ls shot-*.png)
(($(wc -l <<<"$pictures") > 4)) || fail "too few pictures at the wraps: $pictures"
[[ $(cd together && ls shot-*.png) == "$pictures" ]] ||
  fail "--jobs 4 wrote other pictures: $(cd together && ls shot-*.png | tr '\n' ' ')"
for picture in $pictures; do
  cmp -s "alone/$picture" "together/$picture" || fail "$picture differs from the recording's run alone"
done
diff -r -x 'shot-*.png' alone together >&2 || fail "--jobs 4 wrote other folders than runs alone"
mkdir -p same/a same/b
cp in/programs_clean.wav same/a/x.wav
cp in/screen_noise.wav same/b/x.wav
"$MORVANE" --no-window --plain -q --jobs 4 --output-dir same --snapshot same/shot.png same/a/x.wav same/b/x.wav 2>/dev/null ||
  fail "two of one name: status $?"
cmp -s same/shot-x.png alone/shot-screen_noise.png || fail "two of one name: not the later one's picture"
echo "PASS: snapshot_jobs"
