#!/usr/bin/env bash
# Recordings in the formats users have: other rates, depths, channel counts
# and containers, made with sox from one rendered tape, decode to the tape's
# blocks byte for byte; a 48 kHz mono 16-bit WAV and a raw dump are read raw;
# --channel picks a channel or the mix; standard input; damaged files.
# Usage: formats.sh <morvane> <make_test_tap> <work> <case>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$1" "$2" "$3"
case_name=$4

# convert <in.wav> <out> <sox output options and effects...>; the tape is
# first lowered to the signal level, so that resampling does not clip.
convert() {
  local in=$1 out=$2
  shift 2
  sox_quiet "$in" "$in.low.wav" vol "$SIGNAL_LEVEL"
  sox_quiet "$in.low.wav" "$@"
  [[ -s $out ]] || fail "sox made no $out"
}

first_log_line() {
  tr -d '\r' <"$1/Log.txt" | head -1
}

# The folder holds the first records of <tape>, whole, and at least one.
check_record_prefix() {
  local tape=$1 folder=$2
  check_taps_parse "$folder"
  local -a taps
  mapfile -t taps < <(tap_files "$folder")
  ((${#taps[@]} > 0)) || fail "$case_name: no block was kept in $folder"
  cat "${taps[@]}" >kept.tap
  cmp -s kept.tap <(head -c "$(stat -c %s kept.tap)" "$tape") ||
    fail "$case_name: the blocks kept in $folder are not the tape's first blocks"
}

case $case_name in
  each_format)
    render_set programs rec.wav
    # name | sox output | effects | what the log's first line says
    while IFS='|' read -r name output effects description; do
      read -r -a out_args <<<"$output"
      read -r -a effect_args <<<"$effects"
      convert rec.wav "$name" "${out_args[@]}" "$name" "${effect_args[@]}"
      decode_ok out "$name"
      folder=out/${name%.*}
      check_records programs.tap "$folder"
      [[ $(first_log_line "$folder") == "$description" ]] ||
        fail "$name: the log starts with '$(first_log_line "$folder")', expected '$description'"
      expect_stderr "$name: $description"
    done <<'EOF'
s44.wav|-r 44100 -c 2 -b 16||44100 Hz, 2 channels, 16-bit PCM, every channel, resampled to 48000 Hz
u22.wav|-r 22050 -c 1 -b 8 -e unsigned-integer||22050 Hz, 1 channel, 8-bit PCM, resampled to 48000 Hz
f96.wav|-r 96000 -b 32 -e floating-point|remix 1 1v-1|96000 Hz, 2 channels, 32-bit float, every channel, resampled to 48000 Hz
d24.wav|-r 48000 -c 1 -b 24||48000 Hz, 1 channel, 24-bit PCM
f44.flac|-r 44100 -c 2 -b 16||44100 Hz, 2 channels, 16-bit FLAC, every channel, resampled to 48000 Hz
s48.wav|-r 48000 -c 2 -b 16||48000 Hz, 2 channels, 16-bit PCM, every channel
u11.wav|-r 11025 -c 1 -b 8 -e unsigned-integer||11025 Hz, 1 channel, 8-bit PCM, resampled to 48000 Hz
a44.aiff|-r 44100 -c 2 -b 16||44100 Hz, 2 channels, 16-bit PCM, every channel, resampled to 48000 Hz
EOF
    # The inverted right channel of the float file decodes as well.
    decode_ok inverted --channel 2 f96.wav
    check_records programs.tap inverted/f96
    ;;
  raw_path)
    # A 48 kHz mono 16-bit WAV and the same samples without a header are read
    # raw: no conversion line, and the same blocks.
    render_set screen rec.wav
    tail -c +45 rec.wav >rec.raw
    decode_ok out rec.wav
    decode_ok out rec.raw
    [[ $(first_log_line out/rec) == "" ]] || fail "raw_path: the WAV's log starts with '$(first_log_line out/rec)'"
    check_records screen.tap out/rec
    ! grep -q -F "resampled" out/rec/Log.txt || fail "raw_path: the log speaks of a conversion"
    ;;
  channels)
    # Left: the programs tape; right: the headerless one; a second file with
    # the programs tape left and silence right, whose mix is the tape at half level.
    render_set programs left.wav
    render_set headerless right.wav
    sox_quiet -M left.wav right.wav -r 44100 -b 16 two.wav
    silence "$(soxi -D left.wav)" quiet.wav
    sox_quiet -M left.wav quiet.wav -b 16 half.wav
    decode_ok one --channel 1 two.wav
    check_records programs.tap one/two
    # Every channel by default: the silent right one adds nothing.
    decode_ok every half.wav
    check_records programs.tap every/half
    decode_ok second --channel 2 two.wav
    check_records headerless.tap second/two
    [[ $(first_log_line second/two) == *", channel 2, resampled to 48000 Hz" ]] || fail "channels: $(first_log_line second/two)"
    decode_ok mixed --channel mix half.wav
    check_records programs.tap mixed/half
    [[ $(first_log_line mixed/half) == "48000 Hz, 2 channels, 16-bit PCM, channels mixed" ]] ||
      fail "channels: $(first_log_line mixed/half)"
    decode out --channel 3 two.wav
    expect_status 1
    expect_stderr "there is no channel 3"
    # Of a file of many channels, the first two are combined, with a note.
    sox_quiet -M quiet.wav left.wav quiet.wav quiet.wav -b 16 four.wav
    decode_ok many four.wav
    check_records programs.tap many/four
    expect_stderr "four.wav has 4 channels: only the first 2 are combined (--channel N decodes another)"
    grep -q -F "Note: four.wav has 4 channels" many/four/Log.txt || fail "channels: the log does not say which channels were read"
    set +e
    "$MORVANE" --no-window --channel 0 two.wav >/dev/null 2>stderr.txt
    status=$?
    set -e
    ((status == 2)) || fail "channels: --channel 0 exited with $status, expected 2"
    ;;
  standard_input)
    render_set programs rec.wav
    tail -c +45 rec.wav >rec.raw
    convert rec.wav rec44.wav -r 44100 -c 2 rec44.wav
    mkdir out
    "$MORVANE" --no-window --output-dir out - <rec.wav >/dev/null 2>stderr.txt || fail "standard input: a WAV stream failed"
    check_records programs.tap out/stdin
    "$MORVANE" --no-window --output-dir out --name raw - <rec.raw >/dev/null 2>stderr.txt || fail "standard input: raw failed"
    check_records programs.tap out/raw
    # A WAV stream of unknown length, as sox writes one into a pipe.
    sox -R -D rec44.wav -t wav - 2>/dev/null | "$MORVANE" --no-window --output-dir out --name piped - >/dev/null 2>stderr.txt ||
      fail "standard input: a piped 44.1 kHz stream failed: $(cat stderr.txt)"
    check_records programs.tap out/piped
    grep -q -F "standard input: 44100 Hz, 2 channels, 16-bit PCM, channel 1, resampled to 48000 Hz" stderr.txt ||
      fail "standard input: $(cat stderr.txt)"
    # The same stream by a path of a pipe, converted from the bytes read first.
    "$MORVANE" --no-window --output-dir out --name by_path <(sox -R -D rec44.wav -t wav - 2>/dev/null) >/dev/null \
      2>stderr.txt || fail "standard input: a 44.1 kHz stream by path failed: $(cat stderr.txt)"
    check_records programs.tap out/by_path
    ;;
  damaged)
    render_set programs rec.wav
    convert rec.wav rec44.wav -r 44100 -c 2 rec44.wav
    convert rec.wav rec.flac -r 44100 -c 2 rec.flac
    half() { head -c $(($(stat -c %s "$1") / 2)) "$1" >"$2"; }
    half rec44.wav cut.wav
    half rec.flac cut.flac
    python3 - <<'EOF'
data = bytearray(open("rec.flac", "rb").read())
middle = len(data) // 2
for i in range(middle, middle + 4000):
    data[i] ^= 0x5A
open("corrupt.flac", "wb").write(data)
wav = bytearray(open("rec44.wav", "rb").read())
wav[22:24] = (0).to_bytes(2, "little")  # no channels
open("nochannels.wav", "wb").write(wav)
wav = bytearray(open("rec44.wav", "rb").read())
wav[24:28] = (3).to_bytes(4, "little")  # 3 Hz
open("absurd.wav", "wb").write(wav)
EOF
    # name | message; the blocks before the damage are kept
    while IFS='|' read -r name message; do
      decode out "$name"
      expect_status 1
      expect_stderr "$message"
      check_record_prefix programs.tap "out/${name%.*}"
    done <<'EOF'
cut.wav|cut.wav ends before its samples do: its header announces
cut.flac|cut.flac: it
corrupt.flac|corrupt.flac: it is damaged after
EOF
    for name in nochannels.wav absurd.wav; do
      decode out "$name"
      expect_status 1
      expect_stderr "$name is a WAV file, but"
      [[ ! -e out/${name%.*} ]] || fail "damaged: $name made an output folder"
    done
    ;;
  short_header)
    # A header whose sizes a recorder never wrote (0), or wrote short: every
    # sample the file holds is read, and the log says so; a chunk after the
    # samples keeps the header as it is.
    render_set programs rec.wav
    convert rec.wav rec44.wav -r 44100 -c 2 rec44.wav
    python3 - <<'EOF'
wav = bytearray(open("rec44.wav", "rb").read())
data = wav.index(b"data")
for name, size in (("zero.wav", 0), ("short.wav", 4000)):
    out = bytearray(wav)
    out[data + 4:data + 8] = size.to_bytes(4, "little")
    out[4:8] = (data + size).to_bytes(4, "little")
    open(name, "wb").write(out)
out = wav + b"LIST" + (4).to_bytes(4, "little") + b"INFO"
open("listed.wav", "wb").write(out)
EOF
    for name in zero short; do
      decode_ok out "$name.wav"
      check_records programs.tap "out/$name"
      first_log_line "out/$name" | grep -q -F ": all are read" || fail "$name: the log does not say the header was short"
      expect_stderr "$name.wav: 44100 Hz, 2 channels, 16-bit PCM, every channel, resampled to 48000 Hz; its header announces"
    done
    decode_ok out listed.wav
    check_records programs.tap out/listed
    ! first_log_line out/listed | grep -q -F "all are read" || fail "listed: a chunk after the samples was read as samples"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
