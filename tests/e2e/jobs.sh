#!/usr/bin/env bash
# --jobs: recordings decoded at once give, file for file, the folders of a
# serial run, the same standard output, the same summaries on standard error
# in the order given, and the same exit status; names that
# clash get the folders a serial run gives them.
# Usage: jobs.sh <morvane> <make_test_tap> <work>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$1" "$2" "$3"

mkdir -p in/other
for set in programs screen headerless oddnames; do
  render_set "$set" "$set.clean.wav"
  for variant in clean noise slow; do
    degrade "$variant" "$set.clean.wav" "in/${set}_$variant.wav"
  done
done
cp in/programs_clean.wav in/other/programs_clean.wav  # a second programs_clean folder
recordings=(in/*.wav in/missing.wav in/other/programs_clean.wav)

run() {  # run <jobs> <folder>
  set +e
  "$MORVANE" --no-window --jobs "$1" --output-dir "$2" "${recordings[@]}" >"$2.stdout" 2>"$2.stderr"
  echo $? >"$2.status"
  set -e
}
run 1 serial
run 8 parallel
diff -r serial parallel >&2 || fail "--jobs 8 wrote other folders than a serial run"
cmp -s serial.stdout parallel.stdout || { diff serial.stdout parallel.stdout >&2; fail "--jobs 8 printed another standard output"; }
cmp -s serial.status parallel.status || fail "exit status $(cat parallel.status) with --jobs 8, $(cat serial.status) serially"
summaries() { grep -F ' -> ' "$1.stderr" | sed "s| -> $1/| -> |" || true; }
cmp -s <(summaries serial) <(summaries parallel) ||
  { diff <(summaries serial) <(summaries parallel) >&2; fail "--jobs 8 printed other summaries, or in another order"; }
for recording in "${recordings[@]}"; do [[ $recording == */missing.wav ]] || echo "$recording"; done >given.txt
summaries parallel | sed 's/: .*//' | cmp -s given.txt - || fail "summaries not in the order given: $(summaries parallel)"
[[ $(cat serial.status) == 1 ]] || fail "the missing recording did not fail the run"
[[ -d parallel/programs_clean-2 ]] || fail "the second programs_clean went elsewhere: $(ls parallel)"
(($(ls parallel | wc -l) == ${#recordings[@]} - 1)) || fail "folders: $(ls parallel)"
echo "PASS: jobs"
