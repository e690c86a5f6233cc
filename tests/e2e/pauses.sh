#!/usr/bin/env bash
# Two recordings joined by 5 s of silence log a pause between them; joined by
# 2 s they do not. Either way every block is recovered.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$1" "$2" "$3"

render_set programs first.wav
render_set headerless second.wav
trim_trailing_pause first.wav first_trimmed.wav
cat programs.tap headerless.tap >joined.tap

# pause_lines <folder>: each pause line with the line above it, as "<above>|<pause>".
pause_lines() {
  local line previous=""
  while IFS= read -r line; do
    [[ $line =~ $PAUSE_RE ]] && echo "$previous|$line"
    previous=$line
  done < <(log_lines "$1")
  return 0
}

for gap in 5 2; do
  silence "$gap" "gap$gap.wav"
  sox_quiet first_trimmed.wav "gap$gap.wav" second.wav "${WAV_FORMAT[@]}" "joined_$gap.wav"
  decode_ok out "joined_$gap.wav"
  folder="out/joined_$gap"
  check_records joined.tap "$folder"
  check_log joined.tap "$folder" 100
  mapfile -t pauses < <(pause_lines "$folder")
  if ((gap == 2)); then
    ((${#pauses[@]} == 0)) || fail "a 2 s gap logged a pause: ${pauses[*]}"
    continue
  fi
  ((${#pauses[@]} == 1)) || { log_lines "$folder" >&2; fail "a 5 s gap logged ${#pauses[@]} pause lines, expected 1"; }
  pause=${pauses[0]}
  [[ ${pause%%|*} == "" ]] || fail "the pause line follows '${pause%%|*}', expected an empty line"
  [[ ${pause#*|} =~ \*\*\*\ Pause\ -\ 00:0[56]\ \*\*\*$ ]] || fail "expected a pause of about 00:05: '${pause#*|}'"
done
echo "PASS: pauses"
