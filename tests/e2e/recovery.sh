#!/usr/bin/env bash
# Damage the plain decoding cannot read through, and the recovery that gets
# every block back byte for byte: dropouts, long dips and noise at 6 dB SNR
# (--repair), a stereo pair whose channels lost different stretches (every
# channel, --repair), a stereo pair of two different tapes (every channel:
# both kept whole), two takes with other lead-in, speed and damage (--merge
# --repair), in either order or one take twice (--merge); repair of a
# recording on standard input and of a converted one (44.1 kHz stereo FLAC).
# Usage: recovery.sh <morvane> <make_test_tap> <work> <damage_wav> <case>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$1" "$2" "$3"
DAMAGE=$4
case_name=$5

damage() {
  "$DAMAGE" "$@" 2>>damage.log || { cat damage.log >&2; fail "damage_wav $*"; }
}

# The plain decoding of <wav> must lose something, or the case shows nothing.
expect_plain_fails() {
  decode_read plain --plain "$1"
  local folder=plain/${1%.wav}
  if cmp -s tape.tap <(cat $(tap_files "$folder") /dev/null); then
    fail "$case_name: the plain decoding read every block: the damage is too light to show recovery"
  fi
}

# recovered <folder>: the records of tape.tap that the folder's TAP files
# hold with their checksum right, one a line, sorted.
recovered() {
  comm -12 <(records_unnumbered tape.tap | sort) \
    <(cat $(tap_files "$1") /dev/null >"$1.all.tap" && records_unnumbered "$1.all.tap" | grep -a -F ' ok ' | sort)
}

render_set programs programs.wav
render_set screen screen.wav
cat programs.tap screen.tap >tape.tap
sox_quiet programs.wav screen.wav "${WAV_FORMAT[@]}" tape.wav

case $case_name in
  dropouts | dips | noise)
    case $case_name in
      dropouts) damage --dropouts 3,4,-16 tape.wav damaged.wav ;;
      dips) damage --dips 0.5,50,-20 tape.wav damaged.wav ;;
      # At a quarter of full scale, so that the noise is not clipped away.
      noise) sox_quiet tape.wav "${WAV_FORMAT[@]}" quiet.wav vol 0.25 && damage --noise 6 quiet.wav damaged.wav ;;
    esac
    expect_plain_fails damaged.wav
    decode_read out --repair --json damaged.wav
    check_records tape.tap out/damaged
    grep -q -F "Recovery: read again" out/damaged/Log.txt || fail "$case_name: the log does not say what was repaired"
    grep -q -F '"recovery": "read again' out/damaged/Blocks.json || fail "$case_name: Blocks.json does not say what was repaired"
    ;;
  stereo)
    damage --dropouts 3,4,-16 --seed 1 tape.wav left.wav
    damage --dropouts 3,4,-16 --seed 2 tape.wav right.wav
    damage --stereo left.wav right.wav pair.wav
    decode_read plain --plain --channel 1 pair.wav
    cmp -s tape.tap <(cat $(tap_files plain/pair) /dev/null) && fail "stereo: channel 1 alone read every block"
    decode_read out --repair pair.wav
    check_records tape.tap out/pair
    ;;
  stereo_tapes)
    # Channels that hold different tapes are two tapes: every block of each
    # kept, one channel after the other, none made up, with a warning.
    sox_quiet -M programs.wav screen.wav two.wav
    decode_read out two.wav
    cat programs.tap screen.tap >both.tap
    check_records both.tap out/two
    expect_stderr "channel 2 has only 0 of its 4 blocks in common with the others: not a copy of the same tape"
    grep -q -F "not a copy of the same tape" out/two/Log.txt || fail "stereo_tapes: the log gives no warning"
    ;;
  takes)
    damage --dropouts 3,4,-16 --seed 1 tape.wav take1.wav
    sox_quiet tape.wav "${WAV_FORMAT[@]}" faster.wav vol 0.5 speed 1.01 rate 48000
    silence 1.5 lead.wav
    sox_quiet lead.wav faster.wav "${WAV_FORMAT[@]}" take2.clean.wav
    damage --dropouts 3,4,-16 --seed 2 take2.clean.wav take2.wav
    expect_plain_fails take1.wav
    decode_read out --merge --repair take1.wav take2.wav
    check_records tape.tap out/take1
    [[ ! -e out/take2 ]] || fail "takes: a folder for the second take"
    ;;
  takes_order)
    # The order of the takes decides nothing that is kept: a block that one
    # take read whole is kept either way, and a take merged with itself
    # keeps every record it reads alone.
    damage --dropouts 3,4,-16 --seed 9 tape.wav a.wav
    damage --dropouts 3,4,-16 --seed 10 tape.wav b.wav
    decode_read ab --plain --merge a.wav b.wav
    decode_read ba --plain --merge b.wav a.wav
    [[ "$(recovered ab/a)" == "$(recovered ba/b)" ]] ||
      fail "takes_order: --merge a b and --merge b a recover other records: $(recovered ab/a) against $(recovered ba/b)"
    decode_read alone --plain a.wav
    decode_read twice --plain --merge a.wav a.wav
    lost=$(comm -23 <(recovered alone/a) <(recovered twice/a))
    [[ -z $lost ]] || fail "takes_order: --merge a a lost what a alone read: $lost"
    # b's plain reading holds a slipped block whose checksum holds, which its
    # default reading mends: the check that the default keeps what the plain
    # reading believes (plain_kept.sh, over every recording here) would count
    # the mended block as lost.
    rm -f a.wav b.wav
    ;;
  stdin | converted)
    # The stretches read again come from a spill of standard input, or from
    # the converted file read again by position: the same blocks either way.
    damage --dropouts 3,4,-16 tape.wav damaged.wav
    expect_plain_fails damaged.wav
    if [[ $case_name == stdin ]]; then
      decode_read out --repair --name damaged - <damaged.wav
    else
      sox_quiet damaged.wav -r 44100 -c 2 damaged.flac
      decode_read out --repair damaged.flac
    fi
    check_records tape.tap out/damaged
    ;;
  stdin_full)
    # No room for the spill of standard input: the blocks are written as
    # read, the run says why they were not read again and fails.
    damage --dropouts 3,4,-16 tape.wav damaged.wav
    decode_read plain --plain damaged.wav
    mkdir -p out
    set +e
    (trap '' XFSZ; ulimit -f 400; "$MORVANE" --no-window --output-dir out --repair --name damaged - <damaged.wav \
      >morvane.stdout 2>morvane.stderr)
    DECODE_STATUS=$?
    set -e
    DECODE_STDERR=morvane.stderr
    expect_status 1
    expect_stderr "can't keep its samples in a temporary file"
    cmp -s <(cat $(tap_files plain/damaged) /dev/null) <(cat $(tap_files out/damaged) /dev/null) ||
      fail "stdin_full: the blocks are not the plain decoding's"
    ;;
  *) fail "unknown case $case_name" ;;
esac
echo "PASS: recovery $case_name"
