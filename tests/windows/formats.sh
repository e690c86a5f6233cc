#!/usr/bin/env bash
# The Windows program reads every kind of audio file the Linux build reads,
# through the same libraries cross-built: for each recording of the table its
# output folder (TAP files, Log.txt, the TZX, the screens' PNG files and
# Blocks.json) equals the Linux build's byte for byte, and so do its exit
# status and its log lines on standard output; a damaged file is decoded up to
# the damage by both. Then: --jobs 4 gives what --jobs 1 gives, --channel
# picks as on Linux, standard input is read as a stream, and --snapshot
# writes its picture.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
work=$1
e2e_init "$MORVANE_LINUX" "$MAKE_TEST_TAP" "$work"
windows_init "$work"

render_set screen screen.wav
render_set programs programs.wav
degrade noise screen.wav screen_noise.wav

# recording|its source|sox's output options|sox's effects
table=(
  "stereo44.wav|programs.wav|-r 44100 -b 16|vol 0.5 remix 1 1v-1"
  "flac.flac|screen_noise.wav|-r 44100 -b 16|"
  "vorbis.ogg|screen.wav|-C 5|vol 0.5"
  "pcm24.wav|screen_noise.wav|-r 96000 -b 24|"
  "pcm8.wav|programs.wav|-r 22050 -b 8 -e unsigned-integer|"
  "float.aifc|programs.wav|-r 32000 -b 32 -e floating-point|vol 0.5"
)
recordings=()
for row in "${table[@]}"; do
  IFS='|' read -r recording source options effects <<<"$row"
  # shellcheck disable=SC2086  # words of options
  sox_quiet "$source" $options "$recording" $effects
  recordings+=("$recording")
done
# Opus (which sox does not write), at 48 kHz as Opus always decodes.
command -v opusenc >/dev/null || fail "opusenc is not installed (run scripts/setup)"
sox_quiet screen.wav -b 16 opus-source.wav vol 0.5
opusenc --quiet --bitrate 96 opus-source.wav opus.opus
recordings+=(opus.opus)
# MP3 (which sox does not write either), 44.1 kHz stereo as lame makes one.
command -v lame >/dev/null || fail "lame is not installed (run scripts/setup)"
sox_quiet programs.wav -r 44100 -c 2 -b 16 mp3-source.wav vol 0.5
lame --quiet mp3-source.wav mp3.mp3
recordings+=(mp3.mp3)
# Damaged: a FLAC cut off mid-stream.
head -c "$(($(stat -c %s flac.flac) * 2 / 3))" flac.flac >damaged.flac
recordings+=(damaged.flac)

# run_both <name> <options...> <recording>: both programs into linux/<name>
# and windows/<name>; their exit statuses must agree.
run_both() {
  local name=$1
  shift
  mkdir -p "linux/$name" "windows/$name"
  set +e
  "$MORVANE_LINUX" --no-window --output-dir "linux/$name" "$@" >"linux/$name.stdout" 2>"linux/$name.stderr"
  linux_status=$?
  wine "$MORVANE_EXE" --no-window --output-dir "$(windows_path "windows/$name")" "$@" \
    >"windows/$name.stdout" 2>"windows/$name.stderr"
  windows_status=$?
  set -e
  ((linux_status == windows_status)) || { cat "windows/$name.stderr" >&2; \
    fail "$name: Morvane.exe exited with $windows_status, the Linux build with $linux_status"; }
  same_folders "linux/$name" "windows/$name"
  # The console's line ends are CR LF.
  diff <(tr -d '\r' <"windows/$name.stdout") "linux/$name.stdout" >&2 ||
    fail "$name: the log lines on standard output differ"
}

for recording in "${recordings[@]}"; do
  name=${recording%.*}
  run_both "$name" --tzx --screens --json "$recording"
  # Every block whole: 0, or 3 where the summary tells of signal no reader
  # decoded (noise, a lossy codec's); the damaged file: 1.
  expected=0
  grep -q 'of signal no reader decoded' "linux/$name.stderr" && expected=3
  [[ $name == damaged ]] && expected=1
  ((windows_status == expected)) || fail "$recording: exit status $windows_status, expected $expected"
  grep -q 'Checksum: OK' "linux/$name/${name}/Log.txt" || fail "$recording decoded no good block: a weak comparison"
  echo "$recording: $(head -n 1 "linux/$name/$name/Log.txt" | tr -d '\r')"
done
compgen -G "linux/*/*/*.png" >/dev/null || fail "no loading screen was written: a weak comparison"
grep -q -F "it is damaged after" windows/damaged.stderr || grep -q -F "frames its header announces" windows/damaged.stderr ||
  { cat windows/damaged.stderr >&2; fail "damaged.flac: no message about the damage"; }

# Every recording at once on four threads, and one by one: the same folders,
# and the log lines in the order given.
run_both jobs4 --jobs 4 --tzx --json "${recordings[@]}"
mkdir -p windows/jobs1
set +e
wine "$MORVANE_EXE" --no-window --output-dir "$(windows_path windows/jobs1)" --jobs 1 --tzx --json "${recordings[@]}" \
  >windows/jobs1.stdout 2>windows/jobs1.stderr
set -e
diff -r windows/jobs1 windows/jobs4 >&2 || fail "--jobs 4 and --jobs 1 made different folders"
diff windows/jobs1.stdout windows/jobs4.stdout >&2 || fail "--jobs 4 and --jobs 1 printed different log lines"
echo "--jobs 4 equals --jobs 1 over ${#recordings[@]} recordings"

# A channel of a stereo recording, and the mean of both.
run_both channel2 --channel 2 stereo44.wav
run_both mix --channel mix --json stereo44.wav
cmp -s linux/channel2/stereo44/Log.txt linux/mix/stereo44/Log.txt && fail "channel 2 and the mix read alike: a weak comparison"
echo "--channel 2 and --channel mix alike"

# Standard input: a FLAC stream, an MP3 and a raw one, read as the Linux build reads them.
for stream in flac.flac mp3.mp3 programs.wav; do
  name=stdin-${stream%.*}
  mkdir -p "linux/$name" "windows/$name"
  # Read, whole or with signal undecoded (3), alike; 1 is a failure.
  set +e
  "$MORVANE_LINUX" --no-window --output-dir "linux/$name" - <"$stream" >/dev/null 2>&1
  linux_status=$?
  wine "$MORVANE_EXE" --no-window --output-dir "$(windows_path "windows/$name")" - <"$stream" >/dev/null 2>wine.log
  windows_status=$?
  set -e
  ((linux_status == 0 || linux_status == 3)) || fail "the Linux build failed on $stream from standard input"
  ((windows_status == linux_status)) ||
    { cat wine.log >&2; fail "Morvane.exe exited with $windows_status on $stream from standard input, the Linux build with $linux_status"; }
  same_folders "linux/$name" "windows/$name"
done
echo "standard input read alike"

# Standard output into a pipe as well as into a file.
"$MORVANE_LINUX" --no-window --output-dir linux/piped programs.wav >linux/piped.stdout 2>/dev/null
wine "$MORVANE_EXE" --no-window --output-dir "$(windows_path windows/piped)" programs.wav 2>/dev/null |
  tr -d '\r' >windows/piped.stdout
grep -q 'Checksum: OK' windows/piped.stdout || fail "no log line reached standard output through a pipe"
diff windows/piped.stdout linux/piped.stdout >&2 || fail "the log lines through a pipe differ"
echo "log lines through a pipe alike"

# The canvas as a picture: the drawing is the same, its texts are in the
# system font, so only the picture's size is compared.
wine "$MORVANE_EXE" --no-window --output-dir "$(windows_path windows/snapshot)" --snapshot "$(windows_path canvas.png)" \
  vorbis.ogg >/dev/null 2>wine.log || { cat wine.log >&2; fail "Morvane.exe --snapshot failed"; }
[[ $(identify -format '%m %w %h' canvas.png 2>/dev/null) == "PNG 800 680" ]] || fail "canvas.png is not an 800 x 680 PNG"
echo "--snapshot wrote an 800 x 680 picture"
