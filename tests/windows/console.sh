#!/usr/bin/env bash
# Morvane.exe from a command prompt: the prompt's redirections (> and 2>)
# take its log lines and its summary, and its folder equals the Linux build's;
# --help there lists every option and says nothing that does not hold on
# Windows.
# (That the prompt's console takes them when they are not redirected cannot be
# shown under Wine, which passes handles of its own to every program.)
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
windows_init "$1"

cp "$DEMO_RECORDING" demo.wav
linux_decode demo.wav linux
"$MORVANE_LINUX" --no-window --output-dir linux-out demo.wav >linux.stdout 2>linux.stderr

cp "$MORVANE_EXE" Morvane.exe
wine cmd /c "Morvane.exe --no-window --output-dir prompt demo.wav >out.txt 2>err.txt" >/dev/null 2>&1 ||
  fail "Morvane.exe from a command prompt failed"
same_folders linux/demo prompt/demo
diff <(tr -d '\r' <out.txt) linux.stdout >&2 || fail "the prompt's > got other log lines than the Linux build prints"
grep -q -F 'demo.wav: 4 blocks, 4 OK, 0 failed' err.txt || { cat err.txt >&2; fail "the prompt's 2> got no summary"; }
echo "a command prompt's redirections take the log lines and the summary"

wine cmd /c "Morvane.exe --help >help.txt" >/dev/null 2>&1 || fail "Morvane.exe --help failed"
tr -d '\r' <help.txt >help
for option in --tzx --screens --json --snapshot --snapshot-every --jobs --channel --repair --merge; do
  grep -q -- "$option" help || fail "--help does not list $option"
done
for linux_only in "not in this build" "one at a time" /dev/stdin "<(" "hang-up"; do
  ! grep -q -F -- "$linux_only" help || fail "--help says \"$linux_only\", which does not hold on Windows"
done
grep -q -F "130 stopped by Ctrl-C" help || fail "--help gives no exit status for Ctrl-C"
echo "--help lists every option, and only what holds on Windows"
