#!/usr/bin/env bash
# The recovery never loses unsaid what the plain reading read, nor needs a
# setting for a quiet recording, and combines stereo takes as takes:
#   ogg_q3, ogg_q5  a mono Ogg (Vorbis at quality 3 or 5, 44.1 kHz, hiss) of a
#                   loader, a Screen$ and 20 KB of code: every block the plain
#                   run wrote is in the recovery's output, whole or repaired
#   quiet           a recording at -51 dBFS: its blocks without a --set
#   stereo_takes    two 44.1 kHz stereo takes, each channel with dropouts of
#                   its own: --merge gets every block of the tape
#   plain_kept      over recordings of every kind (clean, dropouts, dips,
#                   noise, hiss in an Ogg, stereo, takes): every good record of
#                   the plain run that is a record of the tape is among the
#                   recovery's good records, and no good record of the
#                   recovery is wrong
# Usage: losses.sh <morvane> <make_test_tap> <work> <damage_wav> <case>
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lib.sh"
e2e_init "$1" "$2" "$3"
DAMAGE=$4
case_name=$5
readonly RECOVERY=()  # the default reading

# good_records <folder>: "size hash" of each good record of its TAP files.
good_records() {
  local -a taps
  local all="$WORK/records.$BASHPID.tap"  # its own: several run at once
  mapfile -t taps < <(tap_files "$1")
  cat "${taps[@]}" /dev/null >"$all"
  "$MAKE_TEST_TAP" list-records "$all" | awk '$4 == "ok" {print $2, $5}' | sort
}

# expect_every_block <tape.tap> <folder>: the folder holds every record of the tape, good.
expect_every_block() {
  local missing
  missing=$(comm -23 <("$MAKE_TEST_TAP" list-records "$1" | awk '{print $2, $5}' | sort) <(good_records "$2"))
  [[ -z $missing ]] || fail "$case_name: records of the tape missing from $2: $missing"
}

case $case_name in
  ogg_q3 | ogg_q5)
    python3 "$here/tape_tools.py" loader-screen-code tape.tap
    tape2wav -r 44100 tape.tap tape.wav >/dev/null || fail "tape2wav tape.tap"
    # Dithered, as an encoder's input usually is.
    sox -R -n -r 44100 -c 1 -b 16 -e signed-integer hiss.wav synth "$(soxi -D tape.wav)" whitenoise 2>>sox.log
    sox -R -m -v 0.5 tape.wav -v 0.03 hiss.wav -r 44100 -c 1 -C "${case_name#ogg_q}" rec.ogg 2>>sox.log ||
      fail "sox: no Ogg Vorbis"
    decode_read plain --plain rec.ogg
    plain=$(grep -c 'Len:' plain/rec/Log.txt)
    ((plain == 6)) || { cat plain/rec/Log.txt >&2; fail "$case_name: the plain run read $plain blocks, not the tape's 6"; }
    # Each of the plain run's blocks is a block of the tape here: the recovery
    # keeps them all, as read or repaired, and passes off none as good that is wrong.
    for mode in repair default; do
      if [[ $mode == repair ]]; then decode_read "$mode" --plain --repair rec.ogg; else decode_read "$mode" "${RECOVERY[@]}" rec.ogg; fi
      kept=$(grep -c 'Len:' "$mode/rec/Log.txt")
      ((kept == 6)) || { cat "$mode/rec/Log.txt" >&2; fail "$case_name: $mode kept $kept blocks of the plain run's 6"; }
      wrong=$(comm -13 <("$MAKE_TEST_TAP" list-records tape.tap | awk '{print $2, $5}' | sort) <(good_records "$mode/rec"))
      [[ -z $wrong ]] || fail "$case_name: $mode: good records that are not the tape's: $wrong"
    done
    ;;
  quiet)
    render_set programs tape.wav
    sox_quiet tape.wav "${WAV_FORMAT[@]}" quiet.wav vol -51dB
    decode plain --plain quiet.wav
    grep -q 'Len:' plain/quiet/Log.txt && fail "quiet: the plain run found blocks: the recording is not quiet enough"
    decode_read out "${RECOVERY[@]}" quiet.wav
    check_records programs.tap out/quiet
    grep -q -F "Note: read again at the recording's own level: PilotMinAmplitude" out/quiet/Log.txt ||
      fail "quiet: the log does not say the level it was read at"
    # A level the user set is kept.
    decode set "${RECOVERY[@]}" --set PilotMinAmplitude=200 quiet.wav
    if grep -q 'Len:' set/quiet/Log.txt; then fail "quiet: a PilotMinAmplitude set by the user was not kept"; fi
    ;;
  stereo_takes)
    render_set programs programs.wav
    render_set screen screen.wav
    cat programs.tap screen.tap >tape.tap
    sox_quiet programs.wav screen.wav "${WAV_FORMAT[@]}" clean.wav vol 0.5
    # take <n> <lead-in seconds>: take<n>.wav, each channel with dropouts of its own.
    take() {
      silence "$2" lead.wav
      sox_quiet lead.wav clean.wav "${WAV_FORMAT[@]}" mono.wav
      "$DAMAGE" --stereo mono.wav mono.wav pair.wav
      "$DAMAGE" --channel 1 --seed "$((10 * $1 + 1))" --dropouts 0.1,50,-60 pair.wav left.wav
      "$DAMAGE" --channel 2 --seed "$((10 * $1 + 2))" --dropouts 0.1,50,-60 left.wav both.wav
      sox_quiet both.wav -r 44100 "take$1.wav"
    }
    take 1 2
    take 2 0.5
    decode_read plain --plain --channel 1 take1.wav
    cmp -s tape.tap <(cat $(tap_files plain/take1) /dev/null) && fail "stereo_takes: channel 1 alone read every block"
    decode_read out "${RECOVERY[@]}" --merge take1.wav take2.wav
    grep -q 'not a copy of the same tape' "$DECODE_STDERR" && fail "stereo_takes: the takes were split apart"
    check_records tape.tap out/take1
    ;;
  plain_kept)
    render_set programs programs.wav
    render_set screen screen.wav
    cat programs.tap screen.tap >tape.tap
    sox_quiet programs.wav screen.wav "${WAV_FORMAT[@]}" clean.wav
    "$MAKE_TEST_TAP" list-records tape.tap | awk '{print $2, $5}' | sort >tape.records
    "$DAMAGE" --dropouts 3,4,-16 clean.wav dropouts.wav
    "$DAMAGE" --dips 0.5,50,-20 clean.wav dips.wav
    sox_quiet clean.wav "${WAV_FORMAT[@]}" quarter.wav vol 0.25
    "$DAMAGE" --noise 6 quarter.wav noise.wav
    sox_quiet -n "${WAV_FORMAT[@]}" hiss.wav synth "$(soxi -D clean.wav)" whitenoise
    sox_quiet -m -v 0.5 clean.wav -v 0.05 hiss.wav -r 44100 -c 1 -C 3 hiss.ogg
    "$DAMAGE" --dropouts 3,4,-16 --seed 2 clean.wav right.wav
    "$DAMAGE" --stereo dropouts.wav right.wav stereo.wav
    sox_quiet clean.wav "${WAV_FORMAT[@]}" faster.wav vol 0.5 speed 1.01 rate 48000
    "$DAMAGE" --dropouts 3,4,-16 --seed 3 faster.wav take2.wav
    # kept <name> <plain args...> -- <recovery args...>
    kept() {
      local name=$1 i
      shift
      for ((i = 1; i <= $#; i++)); do [[ ${!i} == -- ]] && break; done
      decode "plain-$name" "${@:1:i-1}"
      decode "out-$name" "${@:i+1}"
      local lost wrong
      lost=$(comm -12 <(good_records "plain-$name"/*) tape.records | comm -23 - <(good_records "out-$name"/*))
      [[ -z $lost ]] || fail "plain_kept: $name: records the plain run read whole that the recovery lost: $lost"
      wrong=$(good_records "out-$name"/* | comm -23 - tape.records)
      [[ -z $wrong ]] || fail "plain_kept: $name: good records of the recovery that are not the tape's: $wrong"
    }
    for kind in clean dropouts dips noise; do kept "$kind" --plain "$kind.wav" -- "${RECOVERY[@]}" "$kind.wav"; done
    kept ogg --plain hiss.ogg -- "${RECOVERY[@]}" hiss.ogg
    kept stereo --plain --channel 1 stereo.wav -- "${RECOVERY[@]}" stereo.wav
    kept takes --plain dropouts.wav -- "${RECOVERY[@]}" --merge dropouts.wav take2.wav
    ;;
  *) fail "unknown case $case_name" ;;
esac
