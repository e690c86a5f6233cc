#!/usr/bin/env bash
# The outputs asked for with --tzx, --csw, --screens and --json: the TZX lists
# with tzxlist, converts back to our TAP records with tapeconv and renders to
# a recording that decodes to the same blocks, and its self-check finds it
# plays the recording back whole; the CSW reads as the tape's pulses, its
# pauses whole, and plays the recording back whole too; the TZX's pauses are
# the gaps of the recording; the TZX of two takes merged plays each block
# once; long and bad blocks survive; screens are the pictures their bytes
# make; Blocks.json agrees with Log.txt; a file that cannot be written fails
# the run while the other outputs are kept.
# Usage: archive_outputs.sh <morvane> <make_test_tap> <work> <case> [set]
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$1" "$2" "$3"
case_name=$4
TOOLS="$(dirname "${BASH_SOURCE[0]}")/tape_tools.py"
for tool in tzxlist tapeconv python3 convert; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (run scripts/setup)"
done

tools() {
  python3 "$TOOLS" "$@" || fail "tape_tools.py $*"
}

# render_file <tape file (TAP or TZX)> <out.wav>
render_file() {
  tape2wav -r 48000 "$1" "$1.raw.wav" >/dev/null || fail "tape2wav $1"
  sox_quiet "$1.raw.wav" "${WAV_FORMAT[@]}" "$2"
}

# The folder's TAP files joined, in file-name order.
joined_taps() {
  local -a taps
  mapfile -t taps < <(tap_files "$1")
  cat "${taps[@]}" /dev/null
}

# tzx_lines <tzx>: the block lines of tape_tools.py tzx-blocks, the data in <tzx>-N.bin.
tzx_lines() {
  tools tzx-blocks "$1" "$1"
}

case $case_name in
  tzx_round_trip)
    set=$5
    render_set "$set" rec.wav
    decode_ok out --tzx --csw rec.wav
    tzx=out/rec/rec.tzx
    # The TZX plays back the clean recording whole, and says so.
    expect_stderr "; the TZX plays back 100.0 % of the recording -> out/rec/"
    grep -q -F "*** The TZX plays back 100.0 % of the recording" out/rec/Log.txt || fail "the log has no self-check"
    tzxlist "$tzx" >tzxlist.txt 2>&1 || { cat tzxlist.txt >&2; fail "tzxlist $tzx exited with $?"; }
    listed=$(grep -c '^--= Block' tzxlist.txt)
    records=$("$MAKE_TEST_TAP" list-records "$set.tap" | wc -l)
    ((listed == records + 1)) || fail "tzxlist lists $listed blocks, expected the archive info and $records"
    grep -q -F "Comment: Recovered from rec.wav by Morvane 2.0" tzxlist.txt || fail "no archive info comment"
    tapeconv "$tzx" back.tap 2>tapeconv.log || { cat tapeconv.log >&2; fail "tapeconv $tzx"; }
    cmp -s back.tap <(joined_taps out/rec) || fail "tapeconv's TAP differs from the TAP records written"
    cmp -s back.tap "$set.tap" || fail "tapeconv's TAP differs from the tape"
    # The TZX as a tape of its own: the same blocks again.
    cp "$tzx" again.tzx
    render_file again.tzx again.wav
    decode_ok out again.wav
    check_records "$set.tap" out/again
    # The CSW: libspectrum's tools read it as the tape's pulses.
    tzxlist out/rec/rec.csw >cswlist.txt 2>&1 || { cat cswlist.txt >&2; fail "tzxlist rec.csw exited with $?"; }
    grep -q "RLE Pulse" cswlist.txt || fail "tzxlist finds no pulses in the CSW"
    tapeconv out/rec/rec.csw csw.tzx 2>tapeconv.log || { cat tapeconv.log >&2; fail "tapeconv rec.csw"; }
    [[ -s csw.tzx ]] || fail "tapeconv made nothing of the CSW"
    # Its pauses are whole: its runs, but the closing 5 ms after the last
    # pulse, last as long as tzxlist says the TZX does (to its 10 ms); rendered
    # (tape2wav rounds each pulse to its own samples, so not its length) it
    # decodes to the same blocks; its self-check plays the CSW.
    render_file out/rec/rec.csw csw.wav
    tzx_seconds=$(sed -n 's/^Total tape duration: \([0-9]*\) min, \([0-9.]*\) sec$/\1 \2/p' tzxlist.txt)
    csw_seconds=$(python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read()
rate, at, samples = struct.unpack_from("<I", data, 25)[0], 52 + data[35], 0
while at < len(data):
    run = data[at] or struct.unpack_from("<I", data, at + 1)[0]
    at += 1 if data[at] else 5
    samples += run
print(samples / rate - 0.005)' out/rec/rec.csw)
    python3 -c 'import sys; m, s = sys.argv[1].split(); sys.exit(abs(60 * int(m) + float(s) - float(sys.argv[2])) > 0.01)' \
      "$tzx_seconds" "$csw_seconds" || fail "the CSW lasts $csw_seconds s, the TZX $tzx_seconds"
    decode_ok cswagain csw.wav
    check_records "$set.tap" cswagain/csw
    decode_ok cswonly --csw rec.wav
    expect_stderr "; the CSW plays back 100.0 % of the recording -> cswonly/rec/"
    ;;
  tzx_pauses)
    # One recording per block of the programs tape, joined by known gaps; the
    # silence also holds the level tape2wav keeps after each block's last edge.
    "$MAKE_TEST_TAP" programs programs.tap || fail "make_test_tap programs"
    tools split-tap programs.tap block
    gaps=(0.5 1 3 10)
    parts=() expected=()
    count=$(ls block-*.tap | wc -l)
    for ((i = 0; i < count; i++)); do
      render_file "block-$i.tap" "block-$i.full.wav"
      trim_trailing_pause "block-$i.full.wav" "block-$i.wav"
      parts+=("block-$i.wav")
      ((i + 1 < count)) || break
      gap=${gaps[i % ${#gaps[@]}]}
      silence "$gap" "gap-$i.wav"
      parts+=("gap-$i.wav")
      expected+=("$(python3 -c "print(round($gap * 1000 + $(tools tail-ms "block-$i.wav")))")")
    done
    expected+=(0)
    sox_quiet "${parts[@]}" "${WAV_FORMAT[@]}" gaps.wav
    decode_ok out --tzx gaps.wav
    check_records programs.tap out/gaps
    mapfile -t pauses < <(tzx_lines out/gaps/gaps.tzx | awk '$1 == "10" { print $2 }')
    ((${#pauses[@]} == count)) || fail "${#pauses[@]} data blocks in the TZX, expected $count"
    for i in "${!pauses[@]}"; do
      difference=$((pauses[i] - expected[i]))
      ((difference <= 20 && difference >= -20)) ||
        fail "block $i: pause ${pauses[i]} ms, the recording has ${expected[i]} ms"
    done
    ;;
  tzx_takes)
    # Two takes of the programs tape: take 1 (2 s lead-in) silent over the
    # end of the pilot and the data of the fourth block, take 2 (0.5 s
    # lead-in, 1 % fast, half level) whole. The merged TZX plays each block
    # once, in tape order: the fourth from take 2, where take 1 holds it,
    # and no raw signal of take 1 over it.
    render_set programs clean.wav
    silence 2 lead.wav
    sox_quiet lead.wav clean.wav "${WAV_FORMAT[@]}" first.wav
    sox_quiet first.wav head.wav trim 0 19.0
    sox_quiet first.wav tail.wav trim 20.2
    silence 1.2 gap.wav
    sox_quiet head.wav gap.wav tail.wav "${WAV_FORMAT[@]}" take1.wav
    sox_quiet clean.wav "${WAV_FORMAT[@]}" faster.wav vol 0.5 speed 1.01 rate 48000
    silence 0.5 lead.wav
    sox_quiet lead.wav faster.wav "${WAV_FORMAT[@]}" take2.wav
    decode_ok out --tzx --merge take1.wav take2.wav
    check_records programs.tap out/take1
    grep -q -F "Recovery: from take 2" out/take1/Log.txt || fail "no block of the log is from take 2"
    tzx=out/take1/take1.tzx
    tzxlist "$tzx" >tzxlist.txt 2>&1 || { cat tzxlist.txt >&2; fail "tzxlist $tzx exited with $?"; }
    ! grep -E "Block type 0x(15|18)" tzxlist.txt || fail "raw signal in the TZX beside the blocks"
    listed=$(grep -c '^--= Block' tzxlist.txt)
    records=$("$MAKE_TEST_TAP" list-records programs.tap | wc -l)
    ((listed == records + 1)) || fail "tzxlist lists $listed blocks, expected the archive info and $records"
    tapeconv "$tzx" back.tap 2>tapeconv.log || { cat tapeconv.log >&2; fail "tapeconv $tzx"; }
    cmp -s back.tap programs.tap || fail "tapeconv's TAP differs from the tape"
    ;;
  tzx_long_and_bad)
    # A block of 70002 bytes (a turbo block at the ROM's timings) and a block
    # with a bad checksum, after a header.
    tools long-tzx tape.tzx
    render_file tape.tzx long.wav
    # The plain reading's TZX; the bad block leaves the status at 3.
    mkdir -p out
    decode out --plain --tzx long.wav
    expect_status 3
    tzx=out/long/long.tzx
    tzxlist "$tzx" >tzxlist.txt 2>&1 || { cat tzxlist.txt >&2; fail "tzxlist $tzx"; }
    mapfile -t lines < <(tzx_lines "$tzx")
    tzx_lines tape.tzx >/dev/null
    [[ ${lines[0]} == "32 0 - Recovered from long.wav by Morvane 2.0" ]] || fail "first block: '${lines[0]}'"
    [[ ${lines[1]} =~ ^10\ [0-9]+\ 19$ ]] || fail "second block: '${lines[1]}', expected the header"
    [[ ${lines[2]} =~ ^11\ [0-9]+\ 70002$ ]] || fail "third block: '${lines[2]}', expected a turbo block of 70002 bytes"
    [[ ${lines[3]} =~ ^30\ 0\ -\ The\ next\ block,\ at\ 0[67]:[0-9]{2}\ in\ the\ recording,\ has\ a\ bad\ checksum$ ]] ||
      fail "fourth block: '${lines[3]}', expected the bad checksum's note"
    [[ ${lines[4]} == "10 0 202" ]] || fail "last block: '${lines[4]}'"
    ((${#lines[@]} == 5)) || fail "${#lines[@]} blocks in the TZX, expected 5"
    cmp -s "$tzx-1.bin" tape.tzx-0.bin || fail "the header differs"
    cmp -s "$tzx-2.bin" tape.tzx-1.bin || fail "the long block did not come back whole"
    cmp -s "$tzx-4.bin" tape.tzx-2.bin || fail "the bad block's bytes differ"
    ;;
  screens)
    # A screen of our own after its header, then the same screen headerless;
    # the programs tape (no screens) makes no pictures.
    tools screen-tap colours.tap
    render_file colours.tap colours.wav
    decode_ok out --screens colours.wav
    for record in 1 2; do
      png=out/colours/000_Noname-$record.png
      [[ -f $png ]] || { ls out/colours >&2; fail "no picture $png"; }
      [[ $(identify -format '%w x %h' "$png") == "256 x 192" ]] || fail "$png is $(identify -format '%w x %h' "$png")"
      tools screen-rgb colours.tap "$record" expected-$record.rgb
      convert "$png" -depth 8 rgb:actual-$record.rgb || fail "convert $png"
      cmp -s expected-$record.rgb actual-$record.rgb || fail "$png is not the picture of record $record's bytes"
    done
    (($(ls out/colours/*.png | wc -l) == 2)) || fail "pictures of blocks that are not screens: $(ls out/colours)"
    render_set programs programs.wav
    decode_ok out --screens programs.wav
    ! ls out/programs/*.png 2>/dev/null || fail "pictures from a tape without screens"
    ;;
  json)
    for set in programs oddnames; do
      render_set "$set" "$set.wav"
      decode_ok out --json "$set.wav"
      python3 "$TOOLS" json-vs-log "out/$set" || fail "Blocks.json of $set disagrees with Log.txt"
    done
    # A long block (kept in a .raw file) and a bad one.
    tools long-tzx tape.tzx
    render_file tape.tzx long.wav
    mkdir -p out
    decode out --plain --json long.wav
    expect_status 3
    python3 "$TOOLS" json-vs-log out/long || fail "Blocks.json of the long tape disagrees with Log.txt"
    python3 - out/long/Blocks.json <<'EOF' || fail "Blocks.json of the long tape"
import json, sys
document = json.load(open(sys.argv[1]))
assert document["recording"] == "long.wav", document["recording"]
assert document["converted_from"] is None and document["sample_rate"] == 48000
blocks = document["blocks"]
assert [b["checksum"] for b in blocks] == ["ok", "ok", "error"], blocks
assert blocks[1]["bytes"] == 70002 and blocks[1]["file"].endswith(".raw"), blocks[1]
assert abs(blocks[1]["pause_before"]["seconds"] - 1.0) < 0.05, blocks[1]["pause_before"]
EOF
    ;;
  json_odd_name)
    # A recording whose name is not UTF-8, and one after it in the same run:
    # both are decoded and both Blocks.json are valid, the odd byte replaced.
    render_set programs programs.wav
    odd=$'odd\xffname'
    cp programs.wav "$odd.wav"
    decode_ok out --json "$odd.wav" programs.wav
    for folder in "out/$odd" out/programs; do
      python3 -m json.tool "$folder/Blocks.json" >/dev/null || fail "$folder/Blocks.json is not valid JSON"
      python3 "$TOOLS" json-vs-log "$folder" || fail "$folder/Blocks.json disagrees with Log.txt"
    done
    python3 - "out/$odd/Blocks.json" <<'EOF' || fail "Blocks.json of the odd name"
import json, sys
document = json.load(open(sys.argv[1], encoding="utf-8"))
assert document["recording"] == "odd\ufffdname.wav", document["recording"]
assert document["blocks"], document
EOF
    ;;
  outputs_fail)
    # Blocks.json and the TZX cannot be written (directories stand in their
    # way): a message each and exit status 1; the TAP files, the log and the
    # screens are written all the same.
    tools screen-tap colours.tap
    render_file colours.tap colours.wav
    mkdir -p out/colours/Blocks.json out/colours/colours.tzx
    decode out --tzx --json --screens colours.wav
    expect_status 1
    expect_stderr "Blocks.json" "colours.tzx"
    check_records colours.tap out/colours
    [[ -f out/colours/000_Noname-1.png && -f out/colours/000_Noname-2.png ]] || fail "the screens were not written"
    (($(report_lines out/colours | wc -l) == 3)) || fail "the log lacks block lines"
    ;;
  *) fail "unknown case $case_name" ;;
esac
echo "PASS: $case_name ${5:-}"
