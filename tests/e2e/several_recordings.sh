#!/usr/bin/env bash
# Decoding several recordings in one call gives the folders of separate calls;
# standard output tells which log lines are whose, standard error sums each
# recording up; -q leaves both out.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$1" "$2" "$3"

render_set programs a.wav
render_set headerless b.wav

decode_ok together a.wav b.wav
mkdir separate
decode_ok separate a.wav
decode_ok separate b.wav

diff -r separate together >folders.diff || { cat folders.diff >&2; fail "one call against two calls (separate < > together)"; }
for name in a b; do
  [[ -f together/$name/Log.txt ]] || fail "together/$name/Log.txt was not written"
done
check_records programs.tap together/a
check_records headerless.tap together/b

# Standard output: "== NAME ==" before each recording's log lines, a blank
# line between them; one recording alone has no such line.
decode_ok sections a.wav b.wav
{
  echo "== a.wav =="
  tr -d '\r' <sections/a/Log.txt
  echo
  echo "== b.wav =="
  tr -d '\r' <sections/b/Log.txt
} >sections.expected
cmp -s sections.expected "$DECODE_STDOUT" ||
  { diff sections.expected "$DECODE_STDOUT" >&2; fail "standard output of two recordings (expected <, printed >)"; }
# Standard error: a summary line per recording, in the order given.
expect_stderr_exactly "a.wav: $(tap_blocks programs.tap) blocks, $(tap_blocks programs.tap) OK, 0 failed, $(summary_length a.wav) of audio -> sections/a/
b.wav: $(tap_blocks headerless.tap) blocks, $(tap_blocks headerless.tap) OK, 0 failed, $(summary_length b.wav) of audio -> sections/b/"
decode_ok single a.wav
cmp -s <(tr -d '\r' <single/a/Log.txt) "$DECODE_STDOUT" || fail "one recording: standard output is not its log lines alone"

# -q: neither log lines nor summaries, the same folders; errors still show.
for quiet in -q --quiet; do
  rm -rf quiet
  decode quiet "$quiet" a.wav missing.wav b.wav
  expect_status 1
  [[ ! -s $DECODE_STDOUT ]] || fail "$quiet: standard output: $(head -3 "$DECODE_STDOUT")"
  expect_stderr_exactly "morvane: System Error!: Файл не найден! (missing.wav: No such file or directory)"
  diff -r separate quiet >&2 || fail "$quiet: other folders than separate runs"
done
echo "PASS: several recordings"
