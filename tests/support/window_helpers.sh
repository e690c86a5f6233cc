# Helpers shared by the window tests (GTK and Wine): waiting for windows and
# processes under an Xvfb display driven by xdotool.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# wait_window <name pattern> [seconds]: prints the id of a visible window of that name.
wait_window() {
  local name=$1 seconds=${2:-60} id
  for ((i = 0; i < seconds * 10; i++)); do
    id=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | head -n 1) || true
    [[ -n $id ]] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# wait_exit <pid> [seconds]: false if the process is still running then;
# otherwise sets EXIT_STATUS. Not in a subshell: only the parent can wait.
wait_exit() {
  local pid=$1 seconds=${2:-120}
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

# focus <window>: gives it the keyboard, so that key strokes are real events.
focus() {
  xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
}
