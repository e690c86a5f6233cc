# Shared helpers of the window tests: they run under their own Xvfb display
# (xvfb-run) with xdotool to drive the program.

source "$(dirname "${BASH_SOURCE[0]}")/../support/window_helpers.sh"

# A fresh work folder for the test.
work_folder() {
  local dir="$WORK_ROOT/$1"
  rm -rf "$dir" "$dir.home" "$dir.stderr" && mkdir -p "$dir" && echo "$dir"
}

# start_program <work folder> [args...]: starts the window program in the
# background, its standard error into <work folder>.stderr; sets PROGRAM_PID.
start_program() {
  local dir=$1
  shift
  "$MORVANE" "$@" 2>>"$dir.stderr" &
  PROGRAM_PID=$!
}

# Shows what the program wrote on standard error and fails on any warning
# or critical message of GTK or GLib among it.
check_program_stderr() {
  local dir=$1
  [[ -s $dir.stderr ]] || return 0
  echo "standard error of the program:"
  cat "$dir.stderr"
  if grep -qE '(Gtk|Gdk|GLib|GLib-GObject|GLib-GIO)-(WARNING|CRITICAL)' "$dir.stderr"; then
    fail "GTK or GLib warnings on standard error (above)"
  fi
}

# expect_own_exit <pid> <seconds> <screenshot>: the program ends by itself
# within <seconds> with status 0; else a screenshot of the display is kept and
# the test fails.
expect_own_exit() {
  local pid=$1 seconds=$2 screenshot=$3
  wait_exit "$pid" "$seconds" || {
    import -window root "$screenshot"
    kill "$pid"
    fail "the program did not end by itself (see $screenshot)"
  }
  [[ $EXIT_STATUS == 0 ]] || fail "exit status $EXIT_STATUS"
}

# A home folder of the test's own, so that the program's dialogs neither read
# nor write the user's settings and recent files.
use_home() {
  export HOME="$1.home" XDG_DATA_HOME="$1.home/.local/share" XDG_CONFIG_HOME="$1.home/.config"
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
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
  focus "$1"
  shift
  xdotool key --delay 50 "$@"
}

# Focuses window $1 and types text $2.
type_to() {
  focus "$1"
  xdotool type --delay 5 "$2"
}
