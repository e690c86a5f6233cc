#!/usr/bin/env bash
# Decoding several recordings in one call gives the folders of separate calls.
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
echo "PASS: several recordings"
