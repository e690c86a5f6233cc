# shellcheck shell=bash
# The tools of measure.sh, wear.sh, apart.sh and bench.sh, their start and
# damage, draws from a seed, the counting of the records of a decode against
# the tape, and their table rows.
# The counting runs after tests/e2e/lib.sh's e2e_init: it uses MORVANE,
# MAKE_TEST_TAP and WORK, and counts against tape.tap in WORK.

# recovery_tools <default work folder> [morvane] [make_test_tap] [damage_wav]
# [work folder]: sets morvane, make_test_tap, damage_wav and work. Paths given
# are taken from the current folder, defaults from the source tree.
recovery_tools() {
  local root default_work=$1
  shift
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  morvane=$(realpath -m -- "${1:-$root/build/morvane}")
  make_test_tap=$(realpath -m -- "${2:-$root/build/tests/tapgen/make_test_tap}")
  damage_wav=$(realpath -m -- "${3:-$root/build/tests/tapgen/damage_wav}")
  work=$(realpath -m -- "${4:-$default_work}")
}

# recovery_start [seed]: after tests/e2e/lib.sh, fails unless the tools are
# built (and the seed, if given, is a whole number from 1: it sets seed);
# then e2e_init sets MORVANE, MAKE_TEST_TAP and WORK and makes WORK the
# current folder, and DAMAGE_WAV is set for damage.
recovery_start() {
  local tool
  if (($#)); then
    [[ $1 =~ ^[1-9][0-9]*$ ]] || fail "the seed must be a whole number from 1: $1"
    seed=$1
  fi
  for tool in "$morvane" "$make_test_tap" "$damage_wav"; do
    [[ -x $tool ]] || fail "$tool is not built"
  done
  e2e_init "$morvane" "$make_test_tap" "$work"
  DAMAGE_WAV=$damage_wav
}

# damage <damage_wav arguments>
damage() {
  "$DAMAGE_WAV" "$@" || fail "damage_wav $*"
}

# draw <n> <low> <high>: the n-th whole number of the seed in $seed (a hash of
# both), from low to high.
draw() {
  local n=$1 low=$2 high=$3
  local x=$(((seed * 2654435761 + n * 40503) % 4294967296))
  x=$(((x * 1103515245 + 12345) % 2147483648))
  echo $((low + (x >> 12) % (high - low + 1)))
}

# ---- Counting records -----------------------------------------------------

# A record's identity: size, flag and the FNV-1a hash of all its bytes.
record_keys() {
  awk '{ print $2 "_" $3 "_" $5, $4 }'
}

# count_records <expected.tap> <folder>: sets RECOVERED, WRONG_GOOD, BAD, EXTRA
# and TORN (TAP files not made of whole records) over every *.tap in the folder.
count_records() {
  local expected=$1 folder=$2
  local -A unmatched=() known=()
  local key state expected_count=0
  while read -r key state; do
    unmatched[$key]=$((${unmatched[$key]:-0} + 1))
    known[$key]=1
    expected_count=$((expected_count + 1))
  done < <("$MAKE_TEST_TAP" list-records "$expected" | record_keys)

  RECOVERED=0 WRONG_GOOD=0 BAD=0 EXTRA=0 TORN=0
  local total=0 tap listing="$WORK/records.txt"
  while IFS= read -r tap; do
    "$MAKE_TEST_TAP" list-records "$tap" >"$listing" 2>/dev/null || TORN=$((TORN + 1))
    while read -r key state; do
      total=$((total + 1))
      if [[ $state == bad ]]; then
        BAD=$((BAD + 1))
      elif ((${unmatched[$key]:-0} > 0)); then
        RECOVERED=$((RECOVERED + 1))
        unmatched[$key]=$((${unmatched[$key]} - 1))
      elif [[ -z ${known[$key]:-} ]]; then
        WRONG_GOOD=$((WRONG_GOOD + 1))
      fi
      # A second good copy of an expected record is neither wrong nor recovered: it is extra.
    done < <(record_keys <"$listing")
  done < <(find "$folder" -name '*.tap' | sort)
  EXPECTED=$expected_count
  ((total > expected_count)) && EXTRA=$((total - expected_count))
  return 0
}

# most_damaged_copies <folder>: sets COPIES, the most damaged readings the
# decodes in the folder wrote of one block. Each block line of a Log.txt is
# the next record of the TAP file its section names; the bad records (their
# checksum wrong) that follow a good header, until the next header or good
# record and within the longest its data block takes after it, are copies
# of that block; any other bad record is a block of its own.
most_damaged_copies() {
  local log folder tap most=0 copies states="$WORK/states.txt"
  while IFS= read -r log; do
    folder=$(dirname "$log")
    : >"$states"
    for tap in "$folder"/*.tap; do
      [[ -f $tap ]] || continue
      "$MAKE_TEST_TAP" list-records "$tap" 2>/dev/null | awk -v tap="$(basename "$tap")" '{ print tap, $4 }' >>"$states"
    done
    copies=$(tr -d '\r' <"$log" | awk '
      NR == FNR { state[$1, ++records[$1]] = $2; next }
      /^Filename: / { tap = $2; at = 0; next }
      /Checksum: / {
        bad = state[tap, ++at] == "bad"
        split(substr($0, 1, 5), clock, ":"); start = clock[1] * 60 + clock[2]
        if ($0 ~ / (Program|Data Array|Char Array|Code|Screen\$): /) {
          run = bad; announced = !bad
          # The longest its data block takes after it: a pause, the pilot, every bit a one.
          split(substr($0, 7, 5), clock, ":"); match($0, /Len: [0-9]+/)
          latest = clock[1] * 60 + clock[2] + 1 + 2 + 3 + (substr($0, RSTART + 5, RLENGTH - 5) + 2) * 8 * 0.000977
        } else if (!bad) {
          run = 0; announced = 0
        } else if (announced && start < latest) {
          run++
        } else {
          run = 1; announced = 0
        }
        if (run > most) most = run
      }
      END { print most + 0 }' "$states" -)
    ((copies > most)) && most=$copies
  done < <(find "$1" -name Log.txt)
  COPIES=$most
}

# ---- Runs -----------------------------------------------------------------

print_row() {
  printf '%-9s %-9s %10s %10s %5s %5s %6s %8s  %s\n' "$@"
}

# measure <kind> <mode> <morvane arguments...>: one decode into its own folder, one row.
# Sets MEASURED (0 for a mode the decoder refuses, 1 otherwise), ELAPSED (the
# seconds shown), NOTE (the note shown) and, when measured, the counts of
# count_records and COPIES.
measure() {
  local kind=$1 mode=$2
  shift 2
  local folder="$WORK/runs/$kind-${mode//\//-}"
  mkdir -p "$folder"
  local start end status
  start=$(date +%s.%N)
  set +e
  "$MORVANE" --no-window --output-dir "$folder" "$@" >"$folder.stdout" 2>"$folder.stderr"
  status=$?
  set -e
  end=$(date +%s.%N)
  local seconds
  seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
  # shellcheck disable=SC2034 # for the caller
  ELAPSED=$seconds MEASURED=0
  if ((status == 2)); then
    NOTE=$(head -1 "$folder.stderr")
    print_row "$kind" "$mode" n/a n/a n/a n/a n/a n/a "$NOTE"
    return 0
  fi
  # shellcheck disable=SC2034
  MEASURED=1
  count_records tape.tap "$folder"
  most_damaged_copies "$folder"
  local note=""
  ((status == 0)) || note="exit $status"
  ((TORN == 0)) || note="${note:+$note; }$TORN TAP files not whole records"
  NOTE=$note
  print_row "$kind" "$mode" "$RECOVERED/$EXPECTED" "$WRONG_GOOD" "$BAD" "$EXTRA" "$COPIES" "$seconds" "$note"
}

