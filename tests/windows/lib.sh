# Shared helpers of the Windows tests: the cross-built program run under Wine,
# in a Wine prefix made once by the prefix test (see CMakeLists.txt).
#   windows_init <work folder>   with WINEPREFIX, MORVANE_EXE and MORVANE_LINUX set
set -euo pipefail
export LC_ALL=C

readonly SKIP=77
source "$(dirname "${BASH_SOURCE[0]}")/../support/window_helpers.sh"

skip() {
  echo "SKIP: $*"
  exit "$SKIP"
}

windows_init() {
  WORK=$1
  command -v wine >/dev/null || skip "wine is not installed (run scripts/setup)"
  [[ -x $MORVANE_EXE ]] || fail "$MORVANE_EXE was not built"
  [[ -d $WINEPREFIX ]] || fail "no Wine prefix at $WINEPREFIX (the prefix test makes it)"
  # No installer prompts for .NET or the HTML engine; no debug chatter.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEDEBUG=-all
  rm -rf "$WORK"
  mkdir -p "$WORK"
  cd "$WORK"
}

# The Windows path of a Unix path, through Wine's Z: drive.
windows_path() {
  local path
  path=$(realpath -m "$1")
  echo "Z:${path//\//\\}"
}

# linux_decode <recording> <output dir> [options...]: the reference output of
# the Linux build; its exit status in LINUX_STATUS (0, or 3: read with
# something left unread).
linux_decode() {
  local recording=$1 dir=$2
  shift 2
  mkdir -p "$dir"
  LINUX_STATUS=0
  "$MORVANE_LINUX" --no-window --output-dir "$dir" "$@" "$recording" >/dev/null || LINUX_STATUS=$?
  ((LINUX_STATUS == 0 || LINUX_STATUS == 3)) || fail "the Linux build failed on $recording (status $LINUX_STATUS)"
}

# same_folders <linux folder> <windows folder>: byte for byte, every file.
same_folders() {
  [[ -d $2 ]] || fail "the Windows program made no folder $2"
  diff -r "$1" "$2" >&2 || fail "$2 differs from the Linux build's $1"
  [[ -n $(ls "$1") ]] || fail "$1 is empty: nothing was compared"
}

# ---- Window tests (under xvfb-run, driven by xdotool) -----------------------

# start_program: runs Morvane.exe without arguments; sets PROGRAM_PID.
start_program() {
  # A wineserver left by an earlier test keeps its desktop on that test's
  # display (or none): windows would not appear on this one.
  wineserver -k 2>/dev/null || true
  wineserver -w
  wine "$MORVANE_EXE" >"$WORK/wine.log" 2>&1 &
  PROGRAM_PID=$!
}

# own_display: starts an Xvfb of this test's own on a display that it picks
# itself (no race with other tests) and points DISPLAY at it.
own_display() {
  command -v Xvfb >/dev/null || skip "Xvfb is not installed (run scripts/setup)"
  command -v xdotool >/dev/null || skip "xdotool is not installed (run scripts/setup)"
  local number_file
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  XVFB_PID=$!
  for ((i = 0; i < 100; i++)); do
    [[ -s $number_file ]] && break
    sleep 0.1
  done
  [[ -s $number_file ]] || fail "Xvfb did not start"
  export DISPLAY=:$(tr -d '\n' <"$number_file")
  rm -f "$number_file"
}

# The end of every window test: the program, its wineserver and the display go.
stop_program() {
  if [[ -n ${PROGRAM_PID:-} ]]; then kill "$PROGRAM_PID" 2>/dev/null || true; fi
  wineserver -k 2>/dev/null || true
  if [[ -n ${XVFB_PID:-} ]]; then kill "$XVFB_PID" 2>/dev/null || true; fi
}
