#!/usr/bin/env bash
# Recordings in the formats users have: other rates, depths, channel counts
# and containers, made with sox from one rendered tape, decode to the tape's
# blocks byte for byte, an MP3 too (with an ID3 tag of over 64 KiB from a pipe); a 48 kHz mono 16-bit WAV and a raw dump are read raw;
# --channel picks a channel or the mix; standard input, every channel of it; damaged files.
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
    grep -q -F "standard input: 44100 Hz, 2 channels, 16-bit PCM, every channel, resampled to 48000 Hz, read from standard input" stderr.txt ||
      fail "standard input: $(cat stderr.txt)"
    # The same stream by a path of a pipe, converted from the bytes read first.
    "$MORVANE" --no-window --output-dir out --name by_path <(sox -R -D rec44.wav -t wav - 2>/dev/null) >/dev/null \
      2>stderr.txt || fail "standard input: a 44.1 kHz stream by path failed: $(cat stderr.txt)"
    check_records programs.tap out/by_path
    ;;
  mp3)
    # An MP3 (44.1 kHz stereo, as lame makes one), by name and from a pipe.
    command -v lame >/dev/null || fail "lame is not installed (run scripts/setup)"
    render_set programs rec.wav
    convert rec.wav rec44.wav -r 44100 -c 2 rec44.wav
    lame --quiet rec44.wav rec.mp3
    decode_ok out rec.mp3
    check_records programs.tap out/rec
    [[ $(first_log_line out/rec) == "44100 Hz, 2 channels, MP3, every channel, resampled to 48000 Hz" ]] ||
      fail "mp3: the log starts with '$(first_log_line out/rec)'"
    decode_ok out --name piped - <rec.mp3
    check_records programs.tap out/piped
    [[ $(first_log_line out/piped) == "44100 Hz, 2 channels, MP3, every channel, resampled to 48000 Hz, read from standard input" ]] ||
      fail "mp3: the piped log starts with '$(first_log_line out/piped)'"
    # An ID3 tag longer than the first 64 KiB of a stream (as a cover picture
    # makes it): a pipe gives the blocks the file by name gives.
    lame --quiet --pad-id3v2-size 100000 rec44.wav tagged.mp3
    tag=$(od -An -tu1 -j6 -N4 tagged.mp3 | awk '{print 10 + (($1 * 128 + $2) * 128 + $3) * 128 + $4}')
    [[ $(head -c 3 tagged.mp3) == ID3 ]] && ((tag > 65536)) || fail "mp3: lame wrote no ID3 tag longer than 64 KiB"
    decode_ok out tagged.mp3
    check_records programs.tap out/tagged
    decode_ok out --name tagged_piped - < <(cat tagged.mp3)
    diff <(cd out/tagged && tap_files . | xargs sha256sum) <(cd out/tagged_piped && tap_files . | xargs sha256sum) ||
      fail "mp3: the tagged MP3 from a pipe gave other TAP files than by name"
    # A tag, then nothing libsndfile opens, is no raw recording either.
    decode out --name tag_alone - < <(head -c "$tag" tagged.mp3; head -c 100000 /dev/zero)
    expect_status 1
    expect_stderr "standard input: an ID3 tag, then no audio libsndfile can open"
    # A tag whose size says 256 MiB is not read ahead in memory.
    decode out --name huge_tag - < <(printf 'ID3\3\0\0\177\177\177\177'; head -c 100000 /dev/zero)
    expect_status 1
    expect_stderr "standard input begins with ID3 tags of more than 32 MiB"
    ;;
  stream_channels)
    # A stereo Ogg with the tape on its right channel only: standard input
    # and a pipe by path, read once, give every block the file by name gives.
    render_set programs right.wav
    silence "$(soxi -D right.wav)" left.wav
    sox_quiet -M left.wav right.wav two.wav
    convert two.wav rec.ogg -r 44100 -C 5 rec.ogg
    decode_ok out rec.ogg
    check_records programs.tap out/rec
    cat rec.ogg | "$MORVANE" --no-window --output-dir out --name piped --channel all - >/dev/null 2>stderr.txt ||
      fail "stream_channels: the piped Ogg failed: $(cat stderr.txt)"
    check_records programs.tap out/piped
    diff <(cd out/rec && tap_files . | xargs sha256sum) <(cd out/piped && tap_files . | xargs sha256sum) ||
      fail "stream_channels: standard input gave other TAP files than the file by name"
    [[ $(first_log_line out/piped) == "44100 Hz, 2 channels, Ogg Vorbis, every channel, resampled to 48000 Hz, read from standard input" ]] ||
      fail "stream_channels: the log starts with '$(first_log_line out/piped)'"
    decode_ok out --name by_path <(cat rec.ogg)
    check_records programs.tap out/by_path
    [[ $(first_log_line out/by_path) == *", every channel, resampled to 48000 Hz, read from a pipe" ]] ||
      fail "stream_channels: the log starts with '$(first_log_line out/by_path)'"
    ;;
  damaged)
    render_set programs rec.wav
    convert rec.wav rec44.wav -r 44100 -c 2 rec44.wav
    convert rec.wav rec.flac -r 44100 -c 2 rec.flac
    convert rec.wav rec.aiff -r 44100 -c 2 rec.aiff
    half() { head -c $(($(stat -c %s "$1") / 2)) "$1" >"$2"; }
    half rec44.wav cut.wav
    half rec.aiff cut.aiff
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
    # name | message; the blocks before the damage are kept, and the
    # message is said once for both channels
    while IFS='|' read -r name message; do
      decode out "$name"
      expect_status 1
      expect_stderr "$message"
      [[ $(grep -c -F -- "$message" "$DECODE_STDERR") == 1 ]] || fail "damaged: $name: '$message' said more than once"
      check_record_prefix programs.tap "out/${name%.*}"
    done <<'EOF'
cut.wav|cut.wav ends before its samples do: its header announces
cut.aiff|cut.aiff ends before its samples do: its header announces
cut.flac|cut.flac: it
corrupt.flac|corrupt.flac: it is damaged: the FLAC stream
EOF
    # Files named by their first bytes alone, each with the article its name takes.
    printf 'OggS%060d' 0 >magic.ogg
    printf 'fLaC%060d' 0 >magic.flac
    printf 'FORM%060d' 0 >magic.aiff
    while IFS='|' read -r name message; do
      decode out "$name"
      expect_status 1
      expect_stderr "$message"
      [[ ! -e out/${name%.*} ]] || fail "damaged: $name made an output folder"
    done <<'EOF'
nochannels.wav|nochannels.wav is a WAV file, but
absurd.wav|absurd.wav is a WAV file, but
magic.ogg|magic.ogg is an Ogg file, but
magic.flac|magic.flac is a FLAC file, but
magic.aiff|magic.aiff is an AIFF file, but
EOF
    ;;
  damaged_flac)
    # 2000 random bytes in the middle of a FLAC: the decoding goes on past
    # them, with every block sox's decoding of it gives, and says where and
    # how much was lost (as silence, so that the blocks after keep their times).
    render_set programs rec.wav
    convert rec.wav rec.flac -r 44100 -c 2 rec.flac
    python3 - <<'EOF'
import random
data = bytearray(open("rec.flac", "rb").read())
rng = random.Random(32)
middle = len(data) // 2
data[middle:middle + 2000] = bytes(rng.randrange(256) for _ in range(2000))
open("damaged.flac", "wb").write(data)
EOF
    sox -R -D damaged.flac by_sox.wav 2>/dev/null || true
    [[ -s by_sox.wav ]] || fail "damaged_flac: sox decoded nothing of damaged.flac"
    decode out by_sox.wav
    decode out damaged.flac
    expect_status 1
    expect_stderr "damaged.flac: it is damaged: the FLAC stream lost its sync at frame "
    grep -q -E "damaged\.flac: it is damaged: .* at frame [0-9]+: [0-9]+ frames lost, read as silence" "$DECODE_STDERR" ||
      fail "damaged_flac: no gap reported: $(cat "$DECODE_STDERR")"
    # Every frame comes back, a lost one as silence.
    ! grep -q -F "ends after" "$DECODE_STDERR" || fail "damaged_flac: frames went missing: $(cat "$DECODE_STDERR")"
    mapfile -t taps < <(tap_files out/by_sox)
    ((${#taps[@]} > 0)) || fail "damaged_flac: sox's decoding gave no block"
    cat "${taps[@]}" >by_sox.tap
    mapfile -t taps < <(tap_files out/damaged)
    cat "${taps[@]}" /dev/null >damaged.tap
    missing=$(comm -23 <(records_unnumbered by_sox.tap | sort) <(records_unnumbered damaged.tap | sort))
    [[ -z $missing ]] || fail "damaged_flac: blocks sox's decoding gives are missing: $missing"
    # The blocks after the gap are at the times sox's decoding has them.
    block_times() { grep 'Checksum' "$1/Log.txt" | grep -o '^[0-9:]*-[0-9:]*'; }
    diff <(block_times out/by_sox) <(block_times out/damaged) ||
      fail "damaged_flac: the blocks' times differ from those of sox's decoding"
    ;;
  stream_once)
    # A W64 sox streams into a pipe announces a placeholder length: read to
    # its end, it is whole. One stream given twice ("-" and /dev/stdin) is
    # refused as "- -" is, before anything is read or made.
    render_set programs rec.wav
    convert rec.wav rec44.wav -r 44100 -c 2 rec44.wav
    sox -R -D rec44.wav -t w64 - 2>/dev/null | cat >piped.w64
    decode out --name w64 - <piped.w64
    expect_status 0
    check_records programs.tap out/w64
    for second in /dev/stdin /dev/fd/0; do
      decode twice - "$second" < <(cat piped.w64)
      expect_status 2
      expect_stderr "standard input (-) can be given once"
      [[ ! -e twice ]] || fail "stream_once: - $second made an output folder"
    done
    ;;
  short_header)
    # A header whose sizes a recorder never wrote (0), or wrote short, in a
    # file or a stream: every sample is read, and the log says so, up to a
    # chunk that ends the recording, which is not read as samples; a stream
    # that goes on after the samples its header announces beyond its first
    # bytes fails, and says so. The silent recordings end in a chunk of loud
    # bytes: read as samples, they would be more than silence.
    render_set programs rec.wav
    convert rec.wav rec44.wav -r 44100 -c 2 rec44.wav
    sox_quiet rec44.wav rec44.aiff
    sox_quiet rec44.wav -t aifc rec44.aifc
    sox_quiet -n -r 44100 -c 2 -b 16 silent.wav trim 0 1  # every sample 0
    sox_quiet silent.wav silent.aiff
    # Of unknown length, as sox writes them into a pipe from a stream.
    for type in wav aiff; do
      tail -c +45 rec44.wav | sox -R -D -t raw -r 44100 -c 2 -b 16 -e signed-integer - -t $type - 2>/dev/null |
        cat >piped.$type
    done
    python3 - <<'PY'
import struct

def wav(name, source, size, trailer=b""):
    out = bytearray(open(source, "rb").read())
    at = out.index(b"data")
    out[at + 4:at + 8] = struct.pack("<I", size)
    out[4:8] = struct.pack("<I", at + size)
    open(name, "wb").write(out + trailer)

# The SSND chunk's size counts its offset and block size; 0 for none at all.
def aiff(name, source, size, trailer=b"", chunk_size=None):
    out = bytearray(open(source, "rb").read())
    at = out.index(b"SSND")
    out[at + 4:at + 8] = struct.pack(">I", size + 8 if chunk_size is None else chunk_size)
    out[4:8] = struct.pack(">I", at + 8 + size)
    comm = out.index(b"COMM")
    out[comm + 10:comm + 14] = struct.pack(">I", size // 4)
    open(name, "wb").write(out + trailer)

def loud(tag, big):
    return tag + struct.pack(">I" if big else "<I", 2000) + b"\x7f" * 2000

wav("zero.wav", "rec44.wav", 0)
wav("short.wav", "rec44.wav", 4000)
wav("long.wav", "rec44.wav", 100000)
aiff("zero.aiff", "rec44.aiff", 0)
aiff("zero0.aiff", "rec44.aiff", 0, chunk_size=0)
aiff("short.aiff", "rec44.aiff", 4000)
aiff("long.aiff", "rec44.aiff", 100000)
aiff("zero.aifc", "rec44.aifc", 0)
wav("silent_zero.wav", "silent.wav", 0, loud(b"LIST", False))
open("silent_listed.wav", "wb").write(open("silent.wav", "rb").read() + loud(b"LIST", False))
aiff("silent_zero.aiff", "silent.aiff", 0, loud(b"ANNO", True))
open("silent_anno.aiff", "wb").write(open("silent.aiff", "rb").read() + loud(b"ANNO", True))
open("listed.wav", "wb").write(open("rec44.wav", "rb").read() + b"LIST" + struct.pack("<I", 4) + b"INFO")
PY
    # recording | read as | status (3: nothing found) | what standard error says (-: nothing of
    # the header) | the tape's blocks, none, or silence
    while IFS='|' read -r name feed status message expect; do
      label="$name ($feed)"
      folder=${name//./_}_$feed
      case $feed in
        file) decode out --name "$folder" "$name" ;;
        stdin) decode out --name "$folder" - <"$name" ;;
        fifo) decode out --name "$folder" <(cat "$name") ;;
      esac
      case_name=$label expect_status "$status"
      if [[ $message == - ]]; then
        ! grep -q -F "its header announces" "$DECODE_STDERR" || fail "$label: $(cat "$DECODE_STDERR")"
      else
        case_name=$label expect_stderr "$message"
        if [[ $message == *"all are read" ]]; then
          [[ $(first_log_line "out/$folder") == *"; ${message#*; }" ]] ||
            fail "$label: the log starts with '$(first_log_line "out/$folder")'"
        fi
      fi
      if [[ $expect == tape ]]; then
        check_records programs.tap "out/$folder"
      elif [[ $expect == nothing ]]; then
        [[ -z $(tap_files "out/$folder") ]] || fail "$label: blocks found in the samples its header announces"
      else
        grep -q -F "(silent: every sample is 0)" "$DECODE_STDERR" || fail "$label: more than its silence read: $(cat "$DECODE_STDERR")"
      fi
    done <<'EOF'
zero.wav|file|0|zero.wav: 44100 Hz, 2 channels, 16-bit PCM, every channel, resampled to 48000 Hz; its header announces 0 bytes of samples, the file holds 8317120: all are read|tape
zero.wav|stdin|0|standard input: 44100 Hz, 2 channels, 16-bit PCM, every channel, resampled to 48000 Hz, read from standard input; its header announces 0 bytes of samples, the stream holds more: all are read|tape
zero.wav|fifo|0|; its header announces 0 bytes of samples, the stream holds more: all are read|tape
short.wav|file|0|; its header announces 4000 bytes of samples, the file holds 8317120: all are read|tape
short.wav|stdin|0|; its header announces 4000 bytes of samples, the stream holds more: all are read|tape
long.wav|file|0|; its header announces 100000 bytes of samples, the file holds 8317120: all are read|tape
long.wav|stdin|1|morvane: standard input: its header announces 100000 bytes of samples, but the stream goes on after them: save it to a file to have it read whole.|nothing
zero.aiff|file|0|zero.aiff: 44100 Hz, 2 channels, 16-bit PCM, every channel, resampled to 48000 Hz; its header announces 0 bytes of samples, the file holds 8317120: all are read|tape
zero.aiff|stdin|0|; its header announces 0 bytes of samples, the stream holds more: all are read|tape
zero0.aiff|file|0|; its header announces 0 bytes of samples, the file holds 8317120: all are read|tape
zero.aifc|file|0|; its header announces 0 bytes of samples, the file holds 8317120: all are read|tape
zero.aifc|stdin|0|; its header announces 0 bytes of samples, the stream holds more: all are read|tape
short.aiff|file|0|; its header announces 4000 bytes of samples, the file holds 8317120: all are read|tape
short.aiff|stdin|0|; its header announces 4000 bytes of samples, the stream holds more: all are read|tape
long.aiff|stdin|1|morvane: standard input: its header announces 100000 bytes of samples, but the stream goes on after them: save it to a file to have it read whole.|nothing
listed.wav|file|0|-|tape
listed.wav|stdin|0|-|tape
piped.wav|stdin|0|-|tape
piped.aiff|stdin|0|-|tape
piped.aiff|file|0|-|tape
silent_zero.wav|file|3|; its header announces 0 bytes of samples, the file holds 176400: all are read|silence
silent_zero.wav|stdin|3|; its header announces 0 bytes of samples, the stream holds more: all are read|silence
silent_listed.wav|stdin|3|-|silence
silent_zero.aiff|file|3|; its header announces 0 bytes of samples, the file holds 176400: all are read|silence
silent_zero.aiff|stdin|3|; its header announces 0 bytes of samples, the stream holds more: all are read|silence
silent_anno.aiff|file|3|-|silence
silent_anno.aiff|stdin|3|-|silence
EOF
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
