# Shared helpers of the window tests: they run under their own Xvfb display
# (xvfb-run) with xdotool to drive the program.

fail() { echo "FAIL: $*" >&2; exit 1; }

# A fresh work folder for the test.
work_folder() {
  local dir="$WORK_ROOT/$1"
  rm -rf "$dir" "$dir.home" && mkdir -p "$dir" && echo "$dir"
}

# A home folder of the test's own, so that the program's dialogs neither read
# nor write the user's settings and recent files.
use_home() {
  export HOME="$1.home" XDG_DATA_HOME="$1.home/.local/share" XDG_CONFIG_HOME="$1.home/.config"
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
}

# Waits until a visible window whose name matches $1 exists; prints its id.
wait_window() {
  local name=$1 seconds=${2:-20} id
  for ((i = 0; i < seconds * 10; i++)); do
    id=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | head -n 1) || true
    [[ -n $id ]] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# Waits for process $1, a child of this shell, to end within $2 seconds; its
# exit status is then in EXIT_STATUS. Returns 1 if it is still running.
wait_exit() {
  local pid=$1 seconds=${2:-60}
  for ((i = 0; i < seconds * 10; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      EXIT_STATUS=0
      wait "$pid" || EXIT_STATUS=$?
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# Every TAP file in folder $1 must consist of whole records.
check_whole_taps() {
  local tap
  for tap in "$1"/*.tap; do
    [[ -e $tap ]] || continue
    "$TAPGEN" list-records "$tap" >/dev/null || fail "$tap is not whole records"
  done
}

# Focuses window $1 and sends it key strokes (real, not synthetic, events).
keys_to() {
  local window=$1
  shift
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  xdotool key --delay 50 "$@"
}

# Focuses window $1 and types text $2.
type_to() {
  xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
  xdotool type --delay 5 "$2"
}
