#!/usr/bin/env bash
# The default reading keeps every block of the plain reading that the trust
# rules believe, bytes and place, over every recording the other end-to-end
# tests made (WAV, AIFF, FLAC, Ogg, MP3 and raw; mono, stereo and more
# channels; clean, damaged, worn, quiet, at other timings): each read by name
# against its plain reading, and the takes read together against the plain
# reading of the first. Each content is read once, whatever its copies.
# Usage: plain_kept.sh <morvane> <make_test_tap> <work> <plain_kept> <e2e work> <other work folder>...
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lib.sh"
e2e_init "$1" "$2" "$3"
PLAIN_KEPT=$4
shift 4
E2E=$1  # where the takes are
folders=()
for folder in "$@"; do [[ -d $folder ]] && folders+=("$(cd "$folder" && pwd)"); done
((${#folders[@]} > 0)) || fail "none of $* exists: the end-to-end tests make them"
readonly TAKES=(
  "losses_stereo_takes take1.wav take2.wav"
  "losses_plain_kept dropouts.wav take2.wav"
  "recovery_takes take1.wav take2.wav"
)

# run <folder> <args...>: a run into <folder>/r with Blocks.json; its status.
run() {
  local folder=$1
  shift
  mkdir -p "$folder"
  "$MORVANE" --no-window --json --output-dir "$folder" --name r "$@" >/dev/null 2>"$folder/stderr"
}

# compare <plain folder> <default folder> <what>: the lost blocks, said in <what>'s name.
compare() {
  "$PLAIN_KEPT" "$1/r" "$2/r" >"$1/lost" 2>&1 && return 0
  echo "$3 (plain reading in $1):"
  cat "$1/lost"
}

# check <n> <recordings...>: the first read alone --plain, and the default of
# all (--merge for several); says what was lost.
check() {
  local n=$1
  shift
  local -a merge=()
  (($# > 1)) && merge=(--merge)
  # What the plain reading makes no folder of is no recording (text, random
  # bytes); the exit statuses say nothing here.
  run "$n/plain" --plain "$1" || true
  [[ -f $n/plain/r/Blocks.json ]] || return 0
  if ! run "$n/default" "${merge[@]}" "$@" && [[ ! -f $n/default/r/Blocks.json ]]; then
    echo "$*: the default reading failed: $(cat "$n/default/stderr")"
    return 0
  fi
  compare "$n/plain" "$n/default" "$*"
}

# The recordings, each content once; this test's own folder left out.
mapfile -t recordings < <(
  find "${folders[@]}" -path "$WORK" -prune -o -type f \
    \( -iname '*.wav' -o -iname '*.aif*' -o -iname '*.flac' -o -iname '*.ogg' -o -iname '*.mp3' \
    -o -iname '*.raw' -o -iname '*.pcm' \) -print0 |
    xargs -0 -r -P "$(nproc)" -n 16 md5sum | sort -k 1,1 -u | cut -c 35-)
((${#recordings[@]} > 0)) || fail "no recordings in ${folders[*]}: the other end-to-end tests make them"
sets=()
for recording in "${recordings[@]}"; do sets+=("$recording"); done
for takes in "${TAKES[@]}"; do
  read -r folder first second <<<"$takes"
  [[ -d $E2E/$folder ]] || continue  # its test was not run
  [[ -f $E2E/$folder/$first && -f $E2E/$folder/$second ]] || fail "the takes of $folder are missing: its test makes them"
  sets+=("$E2E/$folder/$first"$'\t'"$E2E/$folder/$second")
done

jobs_at_once=$(nproc)
for i in "${!sets[@]}"; do
  IFS=$'\t' read -r -a set <<<"${sets[i]}"
  mkdir -p "$i"
  { check "$i" "${set[@]}" >"$i/result" && touch "$i/checked"; } &
  while (($(jobs -r -p | wc -l) >= jobs_at_once)); do wait -n; done
done
wait
for i in "${!sets[@]}"; do [[ -f $i/checked ]] || fail "${sets[i]}: the check did not finish (see $WORK/$i)"; done
lost=$(cat */result)
[[ -z $lost ]] || { echo "$lost" >&2; fail "blocks of the plain reading that the trust rules believe were lost"; }
echo "${#sets[@]} recordings and sets of takes: every believed block of the plain reading kept"
