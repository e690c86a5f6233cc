# shellcheck shell=bash
# The benchmarks' recording: the programs and screen fixtures of the test
# tools, rendered by tape2wav and repeated by sox to about a length.

# repeated_tape <make_test_tap> <rate> <minutes> <out.wav>: mono 16-bit.
repeated_tape() {
  local make_test_tap=$1 rate=$2 minutes=$3 out=$4 seconds repeats
  "$make_test_tap" programs programs.tap
  "$make_test_tap" screen screen.tap
  cat programs.tap screen.tap >tape.tap
  tape2wav -r "$rate" tape.tap tape.wav >/dev/null
  seconds=$(soxi -D tape.wav)
  repeats=$(awk -v m="$minutes" -v s="$seconds" 'BEGIN { r = int(m * 60 / s); print (r > 0 ? r - 1 : 0) }')
  sox -V1 tape.wav -r "$rate" -c 1 -b 16 -e signed-integer "$out" repeat "$repeats"
  rm -f tape.wav
}

# enter_work <folder> <program>...: stops unless every program is built, then
# works in the folder (made if missing).
enter_work() {
  local folder=$1 tool
  shift
  for tool in "$@"; do
    [[ -x $tool ]] || { echo "$tool is not built" >&2; exit 1; }
  done
  mkdir -p "$folder"
  cd "$folder"
}

# timed_run <program> <arguments>...: one decoding into out/ as a whole
# process under GNU time; sets elapsed (seconds) and peak_kib.
timed_run() {
  rm -rf out
  /usr/bin/time -f "%e %M" -o time.txt "$1" --no-window -q --output-dir out "${@:2}" >/dev/null
  read -r elapsed peak_kib <time.txt
}
