# Shared helpers of the end-to-end tests. Each test script sources this file and
# calls e2e_init with its first three arguments:
#   <morvane> <make_test_tap> <work folder>
set -euo pipefail
# Byte-wise globbing order and byte-wise string handling of raw header names.
export LC_ALL=C

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

e2e_init() {
  MORVANE=$1
  MAKE_TEST_TAP=$2
  WORK=$3
  for tool in tape2wav sox soxi; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (run scripts/setup)"
  done
  rm -rf "$WORK"
  mkdir -p "$WORK"
  cd "$WORK"
}

# ---- Making recordings ----------------------------------------------------

readonly WAV_FORMAT=(-r 48000 -c 1 -b 16 -e signed-integer)

# sox in repeatable mode (fixed noise seed), without dither.
sox_quiet() {
  sox -R -D "$@" 2>>"$WORK/sox.log" || { cat "$WORK/sox.log" >&2; fail "sox $*"; }
}

# render_set <set> <out.wav>: writes <set>.tap and renders it as a clean recording.
render_set() {
  local set=$1 wav=$2
  "$MAKE_TEST_TAP" "$set" "$set.tap" || fail "make_test_tap $set"
  tape2wav -r 48000 "$set.tap" "$set.raw.wav" >/dev/null || fail "tape2wav $set.tap"
  sox_quiet "$set.raw.wav" "${WAV_FORMAT[@]}" "$wav"
}

# Roughly -30 dB of white noise relative to the (halved) signal: the RMS of
# full-scale uniform noise is 0.577, so 0.0274 of it is 0.0158 = 0.5 * 10^(-30/20).
readonly SIGNAL_LEVEL=0.5
readonly NOISE_LEVEL=0.0274

add_noise() {
  local in=$1 out=$2
  sox_quiet -n "${WAV_FORMAT[@]}" "$in.noise.wav" synth "$(soxi -D "$in")" whitenoise
  sox_quiet -m -v "$SIGNAL_LEVEL" "$in" -v "$NOISE_LEVEL" "$in.noise.wav" "${WAV_FORMAT[@]}" "$out"
}

# degrade <variant> <in.wav> <out.wav>
# Filtering and resampling overshoot, so those variants first lower the
# full-scale rendering to the signal level.
degrade() {
  local variant=$1 in=$2 out=$3
  case $variant in
    clean) cp "$in" "$out" ;;
    bandlimited) sox_quiet "$in" "${WAV_FORMAT[@]}" "$out" vol "$SIGNAL_LEVEL" highpass 120 lowpass 4500 ;;
    inverted) sox_quiet "$in" "${WAV_FORMAT[@]}" "$out" vol -1 ;;
    slow) sox_quiet "$in" "${WAV_FORMAT[@]}" "$out" vol "$SIGNAL_LEVEL" speed 0.92 rate 48000 ;;
    fast) sox_quiet "$in" "${WAV_FORMAT[@]}" "$out" vol "$SIGNAL_LEVEL" speed 1.08 rate 48000 ;;
    noise) add_noise "$in" "$out" ;;
    *) fail "unknown variant $variant" ;;
  esac
}

# Speed the decoder should report for a variant, in percent of the standard rate.
expected_speed() {
  case $1 in
    slow) echo 92 ;;
    fast) echo 108 ;;
    *) echo 100 ;;
  esac
}

# tape2wav holds the level for a 1 s pause after the last block; trim_trailing_pause
# cuts it so that a following gap is measured from the last edge.
trim_trailing_pause() {
  sox_quiet "$1" "${WAV_FORMAT[@]}" "$2" trim 0 -0.99
}

silence() {
  sox_quiet -n "${WAV_FORMAT[@]}" "$2" trim 0 "$1"
}

# silenced <in.wav> <out.wav> <first sample> <samples>: <in.wav> with a dropout to nothing.
silenced() {
  python3 "$(dirname "${BASH_SOURCE[0]}")/tape_tools.py" silenced "$@" || fail "silenced $*"
}

# channels_and_takes <lead-in seconds>: left.wav and right.wav as the two
# channels of stereo.wav, and right.wav after that much silence as take2.wav.
channels_and_takes() {
  sox_quiet -M left.wav right.wav stereo.wav
  silence "$1" lead.wav
  sox_quiet lead.wav right.wav take2.wav
}

# ---- Running the decoder --------------------------------------------------

# decode <output dir> <args...>: runs morvane; sets DECODE_STATUS and the
# files DECODE_STDOUT and DECODE_STDERR that hold what it printed.
decode() {
  local dir=$1
  shift
  DECODE_STDOUT="$WORK/morvane.stdout"
  DECODE_STDERR="$WORK/morvane.stderr"
  set +e
  "$MORVANE" --no-window --output-dir "$dir" "$@" >"$DECODE_STDOUT" 2>"$DECODE_STDERR"
  DECODE_STATUS=$?
  set -e
}

# decode_ok <output dir> <args...>: as decode, failing unless the exit status is 0.
decode_ok() {
  mkdir -p "$1"
  decode "$@"
  if ((DECODE_STATUS != 0)); then
    cat "$DECODE_STDERR" >&2
    fail "morvane --no-window --output-dir $* exited with $DECODE_STATUS, expected 0"
  fi
}

# decode_read <output dir> <args...>: as decode, failing unless the recording
# was read (exit status 0, or 3 where blocks stayed bad or signal undecoded).
decode_read() {
  mkdir -p "$1"
  decode "$@"
  if ((DECODE_STATUS != 0 && DECODE_STATUS != 3)); then
    cat "$DECODE_STDERR" >&2
    fail "morvane --no-window --output-dir $* exited with $DECODE_STATUS, expected 0 or 3"
  fi
}

# expect_status <status>: the last decode exited with <status> ($case_name
# names the case in messages).
expect_status() {
  ((DECODE_STATUS == $1)) ||
    { cat "$DECODE_STDERR" >&2; fail "${case_name:-decode}: exit status $DECODE_STATUS, expected $1"; }
}

# expect_stderr <message...>: the last decode wrote each message to standard error.
expect_stderr() {
  local message
  for message in "$@"; do
    grep -q -F -- "$message" "$DECODE_STDERR" ||
      { cat "$DECODE_STDERR" >&2; fail "${case_name:-decode}: standard error lacks '$message'"; }
  done
}

# expect_stderr_exactly <text>: the last decode wrote exactly <text> (and a
# line end) to standard error.
expect_stderr_exactly() {
  [[ $(cat "$DECODE_STDERR") == "$1" ]] ||
    fail "${case_name:-decode}: standard error is '$(cat "$DECODE_STDERR")', expected '$1'"
}

# summary_length <recording>: the length the summary gives a 48 kHz mono
# 16-bit WAV read raw (its header counts as samples), as M:SS.
summary_length() {
  local seconds=$(($(stat -c %s "$1") / 2 / 48000))
  printf '%d:%02d' $((seconds / 60)) $((seconds % 60))
}

# tap_blocks <tap>: how many blocks the TAP file holds.
tap_blocks() {
  "$MAKE_TEST_TAP" list-records "$1" | wc -l
}

# ---- TAP files ------------------------------------------------------------

tap_files() {
  local folder=$1
  local tap
  for tap in "$folder"/*.tap; do
    [[ -f $tap ]] && echo "$tap"
  done
  return 0
}

# Fails unless every TAP file in the folder is made of whole records.
check_taps_parse() {
  local tap
  while read -r tap; do
    "$MAKE_TEST_TAP" list-records "$tap" >/dev/null || fail "$tap is not made of whole TAP records"
  done < <(tap_files "$1")
}

# Record lines without their index, so that a diff shows only the records that differ.
records_unnumbered() {
  "$MAKE_TEST_TAP" list-records "$1" | cut -d ' ' -f 2-
}

# check_records <expected.tap> <folder>: the records of the folder's TAP files,
# in file-name order, are the expected ones byte for byte.
check_records() {
  local expected=$1 folder=$2
  check_taps_parse "$folder"
  local actual="$WORK/written.tap"
  local -a taps
  mapfile -t taps < <(tap_files "$folder")
  cat "${taps[@]}" /dev/null >"$actual"
  if ! cmp -s "$expected" "$actual"; then
    echo "Records of $expected (<) against those in $folder (>):" >&2
    echo "  size flag checksum hash kind length param1 [name]" >&2
    diff <(records_unnumbered "$expected") <(records_unnumbered "$actual") >&2 || true
    fail "the TAP files in $folder do not hold the records of $expected"
  fi
}

# read_records <tap>: fills REC_SIZE, REC_KIND (data, program, code, screen,
# numarray, chararray), REC_LENGTH, REC_PARAM1 and REC_NAME (10 raw bytes).
read_records() {
  REC_SIZE=() REC_KIND=() REC_LENGTH=() REC_PARAM1=() REC_NAME=()
  local line rest
  local header_re='^([a-z]+) ([0-9]+) ([0-9]+) \[(.{10})\]$'
  while IFS= read -r line; do
    [[ $line =~ ^[0-9]+\ ([0-9]+)\ [0-9a-f]{2}\ (ok|bad)\ [0-9a-f]{8}\ (.*)$ ]] || fail "bad record line: $line"
    REC_SIZE+=("${BASH_REMATCH[1]}")
    rest=${BASH_REMATCH[3]}
    if [[ $rest =~ $header_re ]]; then
      REC_KIND+=("${BASH_REMATCH[1]}")
      REC_LENGTH+=("${BASH_REMATCH[2]}")
      REC_PARAM1+=("${BASH_REMATCH[3]}")
      REC_NAME+=("${BASH_REMATCH[4]}")
    else
      REC_KIND+=(data) REC_LENGTH+=("") REC_PARAM1+=("") REC_NAME+=("")
    fi
  done < <("$MAKE_TEST_TAP" list-records "$1")
}

# A header name as it is shown in the log.
log_name() {
  printf '%s' "$1" | tr -c ' -~' '?'
}

# A header name as it is used in a file name.
file_name_part() {
  printf '%s' "$1" | tr -c ' -~' '_' | tr '"*/:<>?\\|' '_' | sed 's/ *$//'
}

# expected_files <tap> <naming mode>: "<file name> <record count>" per file.
expected_files() {
  read_records "$1"
  local mode=$2 i file="" count=0 index=-1
  for i in "${!REC_SIZE[@]}"; do
    local starts_file=0 name=Noname
    if [[ $mode == 3 ]]; then
      starts_file=1
      [[ ${REC_KIND[i]} != data ]] && name=$(file_name_part "${REC_NAME[i]}")
    elif [[ ${REC_KIND[i]} == program ]]; then
      starts_file=1
      name=$(file_name_part "${REC_NAME[i]}")
    elif ((index < 0)); then
      starts_file=1
    fi
    if ((starts_file)); then
      ((index >= 0)) && echo "$file $count"
      index=$((index + 1))
      file=$(printf '%03d_%s.tap' "$index" "$name")
      count=0
    fi
    count=$((count + 1))
  done
  ((index >= 0)) && echo "$file $count"
  return 0
}

actual_files() {
  local tap
  while read -r tap; do
    echo "${tap##*/} $("$MAKE_TEST_TAP" list-records "$tap" | wc -l)"
  done < <(tap_files "$1")
}

# check_file_names <expected.tap> <folder> <naming mode>
check_file_names() {
  local expected=$1 folder=$2 mode=$3
  if ! diff <(expected_files "$expected" "$mode") <(actual_files "$folder") >"$WORK/names.diff"; then
    echo "TAP files expected (<) against written (>), as '<name> <record count>':" >&2
    cat "$WORK/names.diff" >&2
    fail "TAP file names in $folder (naming mode $mode)"
  fi
  local -a logged
  mapfile -t logged < <(log_lines "$folder" | sed -n 's/^Filename: //p')
  if ! diff <(printf '%s\n' "${logged[@]}") <(expected_files "$expected" "$mode" | sed 's/ [0-9]*$//') \
    >"$WORK/filename-lines.diff"; then
    echo "Filename lines in Log.txt (<) against the expected files (>):" >&2
    cat "$WORK/filename-lines.diff" >&2
    fail "Filename lines of $folder/Log.txt"
  fi
}

# ---- Log.txt --------------------------------------------------------------

log_lines() {
  tr -d '\r' <"$1/Log.txt"
}

check_crlf() {
  local log=$1/Log.txt
  [[ -f $log ]] || fail "$log was not written"
  [[ -s $log ]] || return 0
  local bare
  bare=$(grep -n -v $'\r$' "$log" | head -3 || true)
  [[ -z $bare ]] || fail "$log has lines without CR LF, e.g.: $bare"
  [[ $(tail -c 1 "$log" | od -An -tx1 | tr -d ' ') == 0a ]] || fail "$log does not end with a line end"
}

readonly TIMES_RE='^([0-9]{2}):([0-9]{2})-([0-9]{2}):([0-9]{2}) '
readonly PAUSE_RE='^[0-9]{2}:[0-9]{2}-[0-9]{2}:[0-9]{2} \*\*\* Pause - ([0-9]{2}):([0-9]{2}) \*\*\*$'
readonly REPORT_RE='Len: ([0-9]{5}), Speed: ([0-9]{3})-([0-9]{3})%, Checksum: (.*)$'

report_lines() {
  log_lines "$1" | grep -E "$TIMES_RE" | grep -v -E "$PAUSE_RE" || true
}

# What a report line shows before the name, and the column where "Len:" starts.
kind_label() {
  case $1 in
    program) echo " Program: " ;;
    code) echo " Code: " ;;
    screen) echo " Screen\$: " ;;
    numarray) echo " Data Array: " ;;
    chararray) echo " Char Array: " ;;
  esac
}

len_column() {
  case $1 in
    numarray | chararray) echo 48 ;;
    *) echo 46 ;;
  esac
}

# check_report_line <line> <record index> <expected speed>: layout and values
# of one block's line against record i of the last read_records.
check_report_line() {
  local line=$1 i=$2 speed=$3
  local kind=${REC_KIND[i]}
  local what="block $i ($kind): '$line'"
  [[ $line =~ $TIMES_RE ]] || fail "no times in $what"
  local from=$((10#${BASH_REMATCH[1]} * 60 + 10#${BASH_REMATCH[2]}))
  local to=$((10#${BASH_REMATCH[3]} * 60 + 10#${BASH_REMATCH[4]}))
  ((from <= to)) || fail "start after end in $what"
  ((from >= LAST_BLOCK_START)) || fail "block starts before the one above it: $what"
  LAST_BLOCK_START=$from

  [[ $line =~ $REPORT_RE ]] || fail "no Len/Speed/Checksum in $what"
  local length=$((10#${BASH_REMATCH[1]})) low=$((10#${BASH_REMATCH[2]})) high=$((10#${BASH_REMATCH[3]}))
  [[ ${BASH_REMATCH[4]} == OK ]] || fail "checksum not OK in $what"
  local column=${line%%Len: *}
  [[ ${#column} == $(len_column "$kind") ]] ||
    fail "\"Len:\" at column ${#column}, expected $(len_column "$kind"), in $what"
  ((low <= high && low <= speed + 5 && high >= speed - 5)) ||
    fail "speed $low-$high% does not cover about $speed% in $what"

  if [[ $kind == data ]]; then
    [[ ${line:11:7} == " <data>" ]] || fail "expected ' <data>' at column 11 in $what"
    ((length == REC_SIZE[i])) || fail "Len $length, expected the block size ${REC_SIZE[i]} in $what"
    return 0
  fi
  local label name
  label=$(kind_label "$kind")
  name=$(log_name "${REC_NAME[i]}")
  [[ ${line:11:${#label}} == "$label" ]] || fail "expected '$label' at column 11 in $what"
  [[ ${line:11+${#label}:10} == "$name" ]] || fail "expected name '$name' in $what"
  ((length == REC_LENGTH[i])) || fail "Len $length, expected ${REC_LENGTH[i]} in $what"
  if [[ $kind == program ]]; then
    local start=-----
    ((REC_PARAM1[i] < 32768)) && start=$(printf '%05d' "${REC_PARAM1[i]}")
    [[ ${line:31:15} == " Start: $start, " ]] || fail "expected ' Start: $start, ' at column 31 in $what"
  fi
  return 0
}

# check_log <expected.tap> <folder> <expected speed>: one report line per block,
# each matching its block, and all of them printed on standard output as well
# (by the last decode).
check_log() {
  local expected=$1 folder=$2 speed=$3
  check_crlf "$folder"
  read_records "$expected"
  local -a lines
  mapfile -t lines < <(report_lines "$folder")
  if ((${#lines[@]} != ${#REC_SIZE[@]})); then
    log_lines "$folder" >&2
    fail "$folder/Log.txt has ${#lines[@]} block lines, the tape has ${#REC_SIZE[@]} blocks"
  fi
  LAST_BLOCK_START=0
  local i
  for i in "${!lines[@]}"; do
    check_report_line "${lines[i]}" "$i" "$speed"
    grep -q -F -x -- "${lines[i]}" <(tr -d '\r' <"$DECODE_STDOUT") ||
      fail "block line not on standard output: '${lines[i]}'"
  done
}
