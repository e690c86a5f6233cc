#!/usr/bin/env bash
# Names and links that are not the files they seem: a recording named after
# a device (aux.wav, com1.wav, CON.wav) is refused at once, not waited on or
# read from the console, and a link planted at an output's name (made from
# the Unix side, which Wine shows as a plain file) is not written through:
# the file it leads to stays as it was.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
windows_init "$1"

cp "$DEMO_RECORDING" demo.wav

# run_windows <log> <arguments...>: Morvane.exe under a time limit; its exit status in STATUS.
run_windows() {
  local log=$1
  shift
  set +e
  timeout 60 wine "$MORVANE_EXE" --no-window "$@" >/dev/null 2>"$log"
  STATUS=$?
  set -e
}

for name in aux.wav com1.wav CON.wav Lpt9.Tape.wav; do
  cp demo.wav "$name"
  run_windows device.log --output-dir "$(windows_path out)" "$name"
  ((STATUS != 124)) || fail "Morvane.exe hung on $name"
  ((STATUS == 1)) || { cat device.log >&2; fail "Morvane.exe on $name: exit status $STATUS, expected 1"; }
  grep -q -F "$name is a name Windows keeps for a device" device.log ||
    { cat device.log >&2; fail "Morvane.exe on $name does not say it names a device"; }
done
echo "recordings named after devices are refused at once"

run_windows device.log --output-dir "$(windows_path out)" --name Nul demo.wav
((STATUS == 1)) || { cat device.log >&2; fail "Morvane.exe with --name Nul: exit status $STATUS, expected 1"; }
grep -q -F -- "--name Nul: a name Windows keeps for a device" device.log ||
  { cat device.log >&2; fail "Morvane.exe with --name Nul does not say it names a device"; }

# case | planted links (output name=victim) | exit status expected (a TAP that
# cannot be written in place fails its run, the default reading's too)
while IFS='|' read -r case links expected; do
  rm -rf planted victims
  mkdir -p planted/demo victims
  for link in $links; do
    # A dangling link's victim is one it would create.
    [[ $case == dangling* ]] || echo "the victim's own bytes" >"victims/${link#*=}"
    ln -s "$PWD/victims/${link#*=}" "planted/demo/${link%%=*}"
  done
  cp -r victims victims.before
  options=()
  [[ $case == plain* ]] && options=(--plain)
  run_windows planted.log "${options[@]}" --output-dir "$(windows_path planted)" demo.wav
  ((STATUS == expected)) || { cat planted.log >&2; fail "$case: exit status $STATUS, expected $expected"; }
  diff -r victims.before victims >&2 || fail "$case: a file a planted link leads to was written"
  grep -q -F "a symbolic link is in its place, and is not followed" planted.log ||
    { cat planted.log >&2; fail "$case: the link in the way is not said"; }
  rm -rf victims.before
done <<'CASES'
plain tap|000_demo.tap=victim.tap|1
default tap|000_demo.tap=victim.tap|1
log|Log.txt=victim.log|1
log and tap|000_demo.tap=victim.tap Log.txt=victim.log|1
dangling log|Log.txt=missing.log|1
CASES
echo "planted links are not written through"
