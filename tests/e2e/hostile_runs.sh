#!/usr/bin/env bash
# Runs that go wrong around the decoder: stop signals, a closed or full
# standard output, output files that cannot be made or written, names that
# give no folder, two recordings of one name, two runs into one folder.
# Whatever happens, the TAP files hold whole records only, every saved block
# has its log line, and a failure is never reported as success.
# Usage: hostile_runs.sh <morvane> <make_test_tap> <work> <case>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$1" "$2" "$3"
case_name=$4

record_count() {
  local tap count=0
  while read -r tap; do
    count=$((count + $("$MAKE_TEST_TAP" list-records "$tap" | wc -l)))
  done < <(tap_files "$1")
  echo "$count"
}

# Whole records only, a log of whole CR LF lines, and one block line for
# every record saved (none more than the failures that the log names).
check_nothing_torn() {
  local folder=$1
  check_crlf "$folder"
  check_taps_parse "$folder"
  local records lines lost
  records=$(record_count "$folder")
  lines=$(report_lines "$folder" | wc -l)
  lost=$(log_lines "$folder" | grep -c -F 'the block is not saved!' || true)
  ((lines == records + lost)) ||
    fail "$case_name: $folder holds $records records and $lost lost blocks, but $lines block lines"
}

# A recording long enough to be stopped in the middle: the screen set, ten times.
long_recording() {
  render_set screen screen.wav
  local -a parts=()
  for _ in 1 2 3 4 5 6 7 8 9 10; do parts+=(screen.wav); done
  sox_quiet "${parts[@]}" "${WAV_FORMAT[@]}" "$1"
}

# A small file system at <folder>, or false where mounting is not allowed.
mount_tmpfs() {
  mkdir -p "$2"
  mount -t tmpfs -o "$1" tmpfs "$2" 2>/dev/null
}

case $case_name in
  planted_links)
    # Links planted in the output folder, pointing outside it: never written
    # through, and said so.
    render_set programs rec.wav
    decode_ok plain rec.wav
    mkdir -p outside out/rec
    for target in log tap json; do echo "$target stays" >"outside/$target"; done
    first_tap=$(basename "$(tap_files plain/rec | head -1)")
    ln -s "$PWD/outside/tap" "out/rec/$first_tap"
    ln -s "$PWD/outside/json" out/rec/Blocks.json
    decode out --plain --json rec.wav
    expect_status 1
    expect_stderr "a symbolic link is in its place, and is not followed"
    mkdir -p linked/rec
    ln -s "$PWD/outside/log" linked/rec/Log.txt
    decode linked --plain rec.wav
    expect_status 1
    expect_stderr "Can't create Log File!" "a symbolic link is in its place, and is not followed"
    for target in log tap json; do
      [[ $(cat "outside/$target") == "$target stays" ]] || fail "planted_links: outside/$target was written through its link"
    done
    [[ -L "out/rec/$first_tap" && -L out/rec/Blocks.json && -L linked/rec/Log.txt ]] || fail "planted_links: a link was replaced"
    ;;
  planted_fifos)
    # A FIFO at an output's name is refused at once, never waited on: the run
    # says which, writes its other outputs and fails; one at the name of a
    # file's .part is left as it is, and the file made beside it.
    render_set programs rec.wav
    decode_ok plain --json rec.wav
    first_tap=$(basename "$(tap_files plain/rec | head -1)")
    for planted in Log.txt "$first_tap" Blocks.json.part; do
      rm -rf out
      mkdir -p out/rec
      mkfifo "out/rec/$planted"
      set +e
      timeout -k 5 20 "$MORVANE" --no-window --output-dir out --plain --json rec.wav >stdout.txt 2>"$WORK/morvane.stderr"
      DECODE_STATUS=$?
      set -e
      DECODE_STDERR=$WORK/morvane.stderr
      ((DECODE_STATUS != 124 && DECODE_STATUS != 137)) || fail "planted_fifos: the run hung on a FIFO at $planted"
      [[ -p "out/rec/$planted" ]] || fail "planted_fifos: the FIFO at $planted was replaced"
      if [[ $planted == *.part ]]; then
        # The file to be is written beside what is in the way of its .part.
        expect_status 0
        expect_stderr "out/rec/$planted is a FIFO that this run did not make, left as it is"
        python3 -m json.tool out/rec/Blocks.json >/dev/null || fail "planted_fifos: no Blocks.json beside a FIFO at $planted"
        continue
      fi
      expect_status 1
      expect_stderr "out/rec/$planted" "something other than a regular file"
      [[ $planted == Log.txt ]] && continue
      check_nothing_torn out/rec
      lost=$(log_lines out/rec | grep -c -F 'the block is not saved!' || true)
      [[ $planted == "$first_tap" ]] && ((lost == 1)) || ((lost == 0)) ||
        fail "planted_fifos: $lost blocks lost beside a FIFO at $planted"
      (($(record_count out/rec) + lost == $(record_count plain/rec))) ||
        fail "planted_fifos: the blocks beside a FIFO at $planted were not all saved"
    done
    ;;
  whole_writes)
    # Each TAP record reaches the file in one write: a kill lands between
    # records, never inside one (the Screen$ is larger than a stdio buffer).
    render_set screen rec.wav
    mkdir -p out
    # (LeakSanitizer cannot work under ptrace: off for this run in a sanitizer build.)
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
      strace -f -qq -e trace=openat,write,close -o trace.txt "$MORVANE" --no-window --plain -q --output-dir out rec.wav ||
      fail "whole_writes: the decode failed"
    # The sizes written to each TAP file while it is open, in order, against
    # its records' sizes (a closed file's number serves other files after it,
    # such as the sanitizers' own pipes).
    awk '/openat\(.*\.tap", .*= [0-9]+$/ { fd[$NF] = 1; next }
         /^[0-9]+ +close\(/ { split($2, call, "[()]"); delete fd[call[2]]; next }
         /^[0-9]+ +write\(/ { split($2, call, "[(,]"); if (call[2] in fd) print $NF }' trace.txt >writes.txt
    for tap in $(tap_files out/rec); do "$MAKE_TEST_TAP" list-records "$tap"; done | awk '{ print $2 + 2 }' >records.txt
    [[ -s records.txt ]] || fail "whole_writes: no records"
    diff records.txt writes.txt >&2 || fail "whole_writes: TAP records were not written one write each"
    ;;
  stop_signals)
    long_recording long.wav
    for signal in INT TERM HUP; do
      rm -rf out
      # Background jobs of a script ignore SIGINT; the decoder keeps what it
      # inherits ignored, so it starts with the default handling.
      env --default-signal="$signal" "$MORVANE" --no-window --output-dir out long.wav >stdout.txt 2>stderr.txt &
      pid=$!
      for _ in $(seq 1 2000); do
        compgen -G 'out/long/000_*.tap' >/dev/null && break
        sleep 0.01
      done
      kill -s "$signal" "$pid"
      set +e
      wait "$pid"
      DECODE_STATUS=$?
      set -e
      DECODE_STDERR=stderr.txt
      expected=$((128 + $(kill -l "$signal")))
      expect_status "$expected"
      expect_stderr "stopped by signal"
      check_nothing_torn out/long
    done
    ;;
  closed_pipe)
    # The reader goes away at once: the echo ends, the run does not.
    render_set programs rec.wav
    decode_ok whole rec.wav
    set +e
    "$MORVANE" --no-window --output-dir out rec.wav 2>stderr.txt | head -c 1 >/dev/null
    status=${PIPESTATUS[0]}
    set -e
    ((status == 0)) || { cat stderr.txt >&2; fail "closed pipe: exit status $status, expected 0"; }
    cmp -s whole/rec/Log.txt out/rec/Log.txt || fail "closed pipe: the log differs from a run with its output read"
    check_records programs.tap out/rec
    ;;
  stdout_full)
    render_set programs rec.wav
    mkdir out
    set +e
    "$MORVANE" --no-window --output-dir out rec.wav >/dev/full 2>stderr.txt
    DECODE_STATUS=$?
    set -e
    DECODE_STDERR=stderr.txt
    expect_status 1
    expect_stderr "standard output" "No space left on device"
    check_records programs.tap out/rec
    ;;
  tap_is_directory)
    render_set programs rec.wav
    mkdir -p out/rec/000_demo.tap
    decode out --plain rec.wav
    expect_status 1
    expect_stderr "morvane: can't create TAP file out/rec/000_demo.tap: Is a directory"
    check_nothing_torn out/rec
    ;;
  no_folder_name)
    render_set headerless rec.wav
    mkdir -p out/base
    for name in .wav ..wav ...wav; do
      cp rec.wav "$name"
      decode out/base "$name"
      expect_status 1
      expect_stderr "Filename gives no folder name!"
    done
    [[ -z $(find out -type f) ]] || fail "no_folder_name: files were written: $(find out -type f)"
    ;;
  same_name_twice)
    mkdir take1 take2
    render_set headerless take1/screen.wav
    render_set screen take2/screen.wav
    decode_ok out take1/screen.wav take2/screen.wav
    expect_stderr "take2/screen.wav goes into out/screen-2"
    check_records headerless.tap out/screen
    check_records screen.tap out/screen-2
    ;;
  disk_full)
    render_set screen rec.wav
    # A file system with room for the small blocks but not the screen; where
    # mounting is not allowed, a limit on file sizes fails the writes alike.
    if mount_tmpfs size=64k small; then
      trap 'umount small' EXIT
      head -c 56k /dev/zero >small/filler
      decode small rec.wav
      folder=small/rec
    else
      mkdir out
      set +e
      (trap '' XFSZ; ulimit -f 8; "$MORVANE" --no-window --output-dir out rec.wav >morvane.stdout 2>morvane.stderr)
      DECODE_STATUS=$?
      set -e
      DECODE_STDERR=morvane.stderr
      folder=out/rec
    fi
    expect_status 1
    expect_stderr "morvane: can't write the block into"
    grep -q -F "*** Can't write this block into" "$folder/Log.txt" || fail "disk_full: the log does not name the lost block"
    check_nothing_torn "$folder"
    ;;
  one_folder_two_runs)
    # Two runs into one folder: the second waits for the first, so the log
    # holds the first run's lines, then the second's.
    render_set programs rec.wav
    decode_ok alone rec.wav
    mkdir -p out/rec
    : >out/rec/Log.txt
    flock out/rec/Log.txt sleep 1 &
    holder=$!
    sleep 0.2
    "$MORVANE" --no-window --output-dir out rec.wav >/dev/null 2>first.txt &
    first=$!
    "$MORVANE" --no-window --output-dir out rec.wav >/dev/null 2>second.txt &
    second=$!
    wait "$holder"
    wait "$first" || fail "one_folder_two_runs: the first run failed"
    wait "$second" || fail "one_folder_two_runs: the second run failed"
    grep -q -F "is in use by another run; waiting" first.txt second.txt ||
      fail "one_folder_two_runs: no run said that it waits"
    cat alone/rec/Log.txt alone/rec/Log.txt >twice.txt
    cmp -s twice.txt out/rec/Log.txt || fail "one_folder_two_runs: the log is not the two runs' logs one after the other"
    check_records programs.tap out/rec
    ;;
  unwritable_base)
    # One message, with the error of the failed mkdir (not of a check after
    # it): for a base folder that cannot be made, and for an existing one
    # that the output folder cannot be made in.
    render_set headerless rec.wav
    if mount_tmpfs ro,size=64k readonly; then
      trap 'umount readonly' EXIT
      base=readonly cause="Read-only file system"
      unwritable_decode() { decode "$@"; }
    else
      mkdir -m 755 locked
      base=locked cause="Permission denied"
      unwritable_decode() {
        DECODE_STDERR=morvane.stderr
        set +e
        setpriv --reuid=nobody --regid=nogroup --clear-groups "$MORVANE" --no-window --output-dir "$@" \
          >/dev/null 2>"$DECODE_STDERR"
        DECODE_STATUS=$?
        set -e
      }
    fi
    unwritable_decode "$base/sub" rec.wav
    expect_status 1
    expect_stderr_exactly "morvane: System Error!: Can't create Log File! ($base/sub: $cause)"
    unwritable_decode "$base" rec.wav
    expect_status 1
    expect_stderr_exactly "morvane: System Error!: Can't create Log File! ($base/rec: $cause)"
    ;;
  second_run_backups)
    # A second run into the folder of a first: every byte of the first run
    # is still there, under its name or in a numbered backup, and the
    # summary says so; the same run again keeps no further backup.
    render_set programs rec.wav
    decode_ok out rec.wav
    cp -r out/rec first
    decode_ok out --set TapNamingMode=2 rec.wav
    compgen -G 'out/rec/*.~1~' >/dev/null || fail "second_run_backups: no backup was kept: $(ls out/rec)"
    expect_stderr "replaced by other bytes" "kept as"
    for file in first/*.tap; do
      name=${file#first/}
      found=0
      for candidate in "out/rec/$name" out/rec/"$name".~*~; do
        [[ -f $candidate ]] && cmp -s "$file" "$candidate" && found=1
      done
      ((found)) || fail "second_run_backups: the first run's $name is lost"
    done
    backups=$(ls out/rec | grep -c '~$')
    decode_ok out --set TapNamingMode=2 rec.wav
    (($(ls out/rec | grep -c '~$') == backups)) || fail "second_run_backups: the same bytes again made a backup"
    compgen -G 'out/rec/*.part' >/dev/null && fail "second_run_backups: a file was left beside its place"
    # The first naming mode's files that the second did not make are named.
    decode_ok out rec.wav
    decode_ok other --set TapNamingMode=0 rec.wav
    cp other/rec/*.tap out/rec/
    decode_ok out rec.wav
    expect_stderr "of an earlier run left in the folder"
    ;;
  part_in_the_way)
    # A folder and a link planted where recovery writes its files beside
    # their places: left as they are, and every TAP file is still written.
    render_set programs rec.wav
    decode_ok plain --plain rec.wav
    mapfile -t names < <(tap_files plain/rec | xargs -n 1 basename)
    ((${#names[@]} >= 2)) || fail "part_in_the_way: too few TAP files: ${names[*]}"
    mkdir -p outside "out/rec/${names[0]}.part"
    echo "victim stays" >outside/victim
    ln -s "$PWD/outside/victim" "out/rec/${names[1]}.part"
    decode_ok out --repair rec.wav
    expect_stderr "${names[0]}.part is a folder that this run did not make" \
      "${names[1]}.part is a symbolic link that this run did not make"
    check_records programs.tap out/rec
    [[ -d "out/rec/${names[0]}.part" && -L "out/rec/${names[1]}.part" ]] || fail "part_in_the_way: a planted entry was removed"
    [[ $(cat outside/victim) == "victim stays" ]] || fail "part_in_the_way: written through the planted link"
    # A user's link at a TAP file's name: neither writing removes it or
    # writes through it, and the others are all there.
    mkdir -p linked/rec
    ln -s "$PWD/outside/victim" "linked/rec/${names[1]}"
    decode linked --repair rec.wav
    expect_status 1
    expect_stderr "a symbolic link is in its place, and is not followed"
    [[ -L "linked/rec/${names[1]}" ]] || fail "part_in_the_way: the user's link was removed"
    [[ $(cat outside/victim) == "victim stays" ]] || fail "part_in_the_way: written through the user's link"
    for name in "${names[@]}"; do
      [[ $name == "${names[1]}" || -f "linked/rec/$name" ]] || fail "part_in_the_way: $name is lost: $(ls linked/rec)"
    done
    ;;
  no_room_for_recovered)
    # Room for the plain reading but not for the recovered copy beside it:
    # the plain file stays whole, nothing is left beside it, the run fails.
    render_set screen rec.wav
    decode_ok plain --plain rec.wav
    mount_tmpfs size=64k small || { echo "SKIP: no_room_for_recovered: mounting a tmpfs is not allowed here"; exit 77; }
    trap 'umount small' EXIT
    head -c 48k /dev/zero >small/filler  # 16k left: the plain reading and its log
    decode small rec.wav
    check_records screen.tap small/rec
    expect_status 1
    expect_stderr "could not all be written whole: the plain reading's are kept"
    check_nothing_torn small/rec
    [[ -z $(find small -name '*.part') ]] || fail "no_room_for_recovered: a file was left beside its place: $(ls small/rec)"
    ;;
  folder_in_the_way)
    # An output folder that cannot be made fails its recording, and nothing
    # goes into the base folder instead.
    render_set headerless rec.wav
    mkdir -p out long
    echo "a file" >out/rec
    decode out rec.wav
    expect_status 1
    expect_stderr "out/rec: a file of that name is in the way"
    [[ $(ls out) == rec ]] || fail "folder_in_the_way: files were written into the base folder: $(ls out)"
    decode long --name "$(printf 'n%.0s' $(seq 300))" rec.wav
    expect_status 1
    expect_stderr "File name too long"
    [[ -z $(ls long) ]] || fail "folder_in_the_way: files were written into the base folder: $(ls long)"
    ;;
  kill_during_recovery)
    # Killed in the middle of a recovery run, its recording half read from
    # standard input: the blocks read so far are in their TAP files and the
    # log, whole.
    long_recording long.wav
    mkfifo feed
    "$MORVANE" --no-window --repair --output-dir out - <feed >/dev/null 2>stderr.txt &
    pid=$!
    exec 3>feed
    head -c $(($(stat -c %s long.wav) / 2)) long.wav >&3
    for _ in $(seq 1 600); do
      (($(report_lines out/stdin 2>/dev/null | wc -l) >= 4)) && break
      sleep 0.1
    done
    kill -KILL "$pid"
    wait "$pid" || true
    exec 3>&-
    (($(report_lines out/stdin | wc -l) >= 4)) || fail "kill_during_recovery: the blocks read before the kill were not kept"
    check_nothing_torn out/stdin
    ;;
  stopped_batch)
    # A batch stopped in its first recording: the others make no folder,
    # and the log of the one cut short says where it stopped.
    long_recording a.wav
    cp a.wav b.wav
    cp a.wav c.wav
    "$MORVANE" --no-window --jobs 1 --output-dir out a.wav b.wav c.wav >/dev/null 2>stderr.txt &
    pid=$!
    for _ in $(seq 1 2000); do
      compgen -G 'out/a/000_*.tap' >/dev/null && break
      sleep 0.01
    done
    kill -TERM "$pid"
    wait "$pid" || true
    [[ ! -e out/b && ! -e out/c ]] || fail "stopped_batch: recordings after the stop made folders: $(ls out)"
    grep -q -F "*** Stopped at " out/a/Log.txt || fail "stopped_batch: the log does not say that the run stopped"
    check_nothing_torn out/a
    ;;
  disk_full_screens)
    # A full disk while a loading screen's picture is written: no torn
    # picture is left, and the failure is said.
    render_set screen rec.wav
    mkdir out
    set +e
    (trap '' XFSZ; ulimit -f 1; "$MORVANE" --no-window --screens --output-dir out rec.wav >morvane.stdout 2>morvane.stderr)
    DECODE_STATUS=$?
    set -e
    DECODE_STDERR=morvane.stderr
    expect_status 1
    expect_stderr ".png"
    [[ -z $(find out -name '*.png' -o -name '*.part') ]] || fail "disk_full_screens: a torn picture was left: $(ls out/rec)"
    check_nothing_torn out/rec
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
