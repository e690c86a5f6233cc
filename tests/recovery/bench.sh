#!/usr/bin/env bash
# A damage benchmark over seeds: per seed, a tape and damage of ten kinds
# drawn from it (channels damaged apart, takes, lossy codecs over noise and
# wow, quiet and clipped recordings, turbo blocks under damage), each decoded
# in the modes that apply; then per kind and mode the records recovered, the
# good ones that are wrong, the bad and the extra ones over every seed, the
# seeds that got every record back, and the decodes' seconds. The seeds are two
# fixed sets, one to tune on and one held out to measure on at the end.
# Usage: bench.sh [morvane] [make_test_tap] [damage_wav] [work folder] [tune|held-out|both]
# BENCH_JOBS (default: the processors) jobs run at once; BENCH_KINDS picks some
# kinds; BENCH_KEEP=1 keeps the recordings.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=counting.sh
source "$here/counting.sh"
recovery_tools /tmp/bench "$@"
set_name=${5:-tune}

# shellcheck source-path=SCRIPTDIR source=../e2e/lib.sh
source "$here/../e2e/lib.sh"
command -v lame >/dev/null || fail "lame is not installed (run scripts/setup)"

readonly TUNE_SEEDS=(1 2 3 4 5 6 7 8 9 10)
readonly HELD_OUT_SEEDS=(101 102 103 104 105 106 107 108 109 110)
case $set_name in
  tune) SETS=(tune) ;;
  held-out) SETS=(held-out) ;;
  both) SETS=(tune held-out) ;;
  *) fail "the seed set is tune, held-out or both, not $set_name" ;;
esac
seeds_of() {
  if [[ $1 == tune ]]; then echo "${TUNE_SEEDS[@]}"; else echo "${HELD_OUT_SEEDS[@]}"; fi
}

# Each kind's number keeps its draws apart from the other kinds'.
readonly -A KIND_NUMBER=([stereo-apart]=1 [takes-apart]=2 [takes-stereo]=3 [ogg-hiss]=4
  [ogg-hiss-stereo]=5 [ogg-wow]=6 [mp3-wow]=7 [quiet]=8 [clipped]=9 [turbo]=10)
read -r -a KINDS <<<"${BENCH_KINDS:-stereo-apart takes-apart takes-stereo ogg-hiss ogg-hiss-stereo ogg-wow mp3-wow quiet clipped turbo}"
for kind in "${KINDS[@]}"; do
  [[ -n ${KIND_NUMBER[$kind]:-} ]] || fail "no kind $kind"
done

recovery_start
TOP=$WORK

# Short dropouts, three a second, 2 to 6 ms at 15 % of the level: in stereo
# and takes each copy has its own, so that every bit is whole in one of them.
readonly APART=(--dropouts "3,2-6,-16.5")


# ---- Draws ----------------------------------------------------------------
# Every draw of a kind is draw <kind number * 100 + k> for its own k.

# pick <k> <value...>: one of the values.
pick() {
  local k=$1
  shift
  local values=("$@")
  echo "${values[$(draw $((KIND * 100 + k)) 0 $((${#values[@]} - 1)))]}"
}

# tenths <k> <low> <high>: a number from low/10 to high/10.
tenths() {
  local x
  x=$(draw $((KIND * 100 + $1)) "$2" "$3")
  echo "$((x / 10)).$((x % 10))"
}

whole() {
  draw $((KIND * 100 + $1)) "$2" "$3"
}

# damage_seed <k>: damage_wav's seed, its own per seed, kind and k.
damage_seed() {
  echo $((10000 * seed + 100 * KIND + $1))
}

# wow <k>: damage_wav's --wow, 0.5 to 2 Hz, 0.3 to 1 %.
wow() {
  echo "--wow $(tenths "$1" 5 20),$(tenths $(($1 + 1)) 3 10)"
}

# ---- Recordings -----------------------------------------------------------

format() {
  echo "-r $1 -c 1 -b 16 -e signed-integer"
}

# tape <short|loader> <kind>: tape.tap, drawn from the seed and that kind's number.
tape() {
  python3 "$here/drawn_tape.py" "$1" $((100 * seed + ${KIND_NUMBER[$2]})) tape.tap || fail "drawn_tape.py $1"
}

# render <rate> <out.wav>: tape.tap at that rate, 16-bit mono.
render() {
  tape2wav -r "$1" tape.tap raw.wav >/dev/null || fail "tape2wav tape.tap"
  # shellcheck disable=SC2046
  sox_quiet raw.wav $(format "$1") "$2"
  rm -f raw.wav
}

# apart <in.wav> <out.wav> <k>: stereo, each channel the input with its own dropouts.
apart() {
  damage --seed "$(damage_seed "$3")" "${APART[@]}" "$1" left.wav
  damage --seed "$(damage_seed $(($3 + 1)))" "${APART[@]}" "$1" right.wav
  damage --stereo left.wav right.wav "$2"
  rm -f left.wav right.wav
}

# lead_in <in.wav> <out.wav> <k>: 0 to 2.5 s of silence before it.
lead_in() {
  sox_quiet "$1" "$2" pad "$(tenths "$3" 0 25)"
}

# second_take <in.wav> <out.wav> <k>: another playing of the tape: 0.5 to 1.5 %
# faster or slower, at 30 to 60 % of the level, with wow (draws k to k + 4).
second_take() {
  local rate speed
  rate=$(soxi -r "$1")
  speed=$(pick "$3" 0.985 0.99 0.995 1.005 1.01 1.015)
  # shellcheck disable=SC2046
  sox_quiet "$1" $(format "$rate") resampled.wav vol "0.$(whole $(($3 + 1)) 3 6)" speed "$speed" rate "$rate"
  # shellcheck disable=SC2046
  damage --seed "$(damage_seed $(($3 + 2)))" $(wow $(($3 + 3))) resampled.wav "$2"
  rm -f resampled.wav
}

# noisy <in.wav> <out.wav> <k> <low dB> <high dB> [damage_wav options...]: the
# input at a quarter of its level (room for the noise), noise drawn low to high
# dB below the signal.
noisy() {
  local in=$1 out=$2 k=$3 low=$4 high=$5
  shift 5
  sox_quiet "$in" quarter.wav vol 0.25
  damage --seed "$(damage_seed "$k")" --noise "$(whole "$k" "$low" "$high")" "$@" quarter.wav "$out"
  rm -f quarter.wav
}

record_stereo_apart() {
  tape short stereo-apart
  render 44100 clean.wav
  apart clean.wav rec.wav 1
}

record_takes_apart() {
  tape short takes-apart
  render 44100 clean.wav
  lead_in clean.wav first.wav 1
  damage --seed "$(damage_seed 2)" "${APART[@]}" first.wav take1.wav
  second_take clean.wav played.wav 3
  lead_in played.wav second.wav 8
  damage --seed "$(damage_seed 9)" "${APART[@]}" second.wav take2.wav
}

record_takes_stereo() {
  tape short takes-stereo
  render 44100 clean.wav
  lead_in clean.wav first.wav 1
  apart first.wav take1.wav 2
  second_take clean.wav played.wav 4
  lead_in played.wav second.wav 9
  apart second.wav take2.wav 10
}

# A lossy recording with hiss: Vorbis q5 at 44.1 kHz of a loader, a Screen$
# and 20 KB of code, noise 14 to 20 dB below the signal. Its stereo kind has the
# same tape and left channel, and hiss of its own on the right.
hissing_loader() {
  KIND=${KIND_NUMBER[ogg-hiss]}
  tape loader ogg-hiss
  render 44100 clean.wav
  noisy clean.wav left.wav 1 14 20
}

record_ogg_hiss() {
  hissing_loader
  sox_quiet left.wav -C 5 rec.ogg
}

record_ogg_hiss_stereo() {
  hissing_loader
  local snr
  snr=$(whole 1 14 20)
  KIND=${KIND_NUMBER[ogg-hiss-stereo]}
  sox_quiet clean.wav quarter.wav vol 0.25
  damage --seed "$(damage_seed 1)" --noise "$snr" quarter.wav right.wav
  damage --stereo left.wav right.wav pair.wav
  sox_quiet pair.wav -C 5 rec.ogg
}

# Ogg Vorbis q1 to q5 over noise 16 to 26 dB below the signal and wow.
record_ogg_wow() {
  tape short ogg-wow
  render 44100 clean.wav
  # shellcheck disable=SC2046
  noisy clean.wav worn.wav 1 16 26 $(wow 2)
  sox_quiet worn.wav -C "$(whole 4 1 5)" rec.ogg
}

# MP3 at 64 to 192 kbps over noise 16 to 26 dB below the signal and wow.
record_mp3_wow() {
  tape short mp3-wow
  render 44100 clean.wav
  # shellcheck disable=SC2046
  noisy clean.wav worn.wav 1 16 26 $(wow 2)
  lame --quiet -b "$(pick 4 64 96 128 160 192)" worn.wav rec.mp3 || fail "lame"
}

# Quiet: noise 20 to 30 dB below the signal, then the peaks lowered to -40 to
# -50 dB of full scale, in 16 bits.
record_quiet() {
  local rate
  rate=$(pick 1 44100 48000)
  tape short quiet
  render "$rate" clean.wav
  sox_quiet clean.wav half.wav vol 0.5
  damage --seed "$(damage_seed 2)" --noise "$(whole 2 20 30)" half.wav noisy.wav
  sox_quiet noisy.wav rec.wav vol "-$(whole 3 34 44)dB"
}

# Clipped: the treble and bass cut as a worn deck does, noise 22 to 30 dB below
# the signal, then a DC offset and 14 to 24 dB too much gain.
record_clipped() {
  local rate
  rate=$(pick 1 44100 48000)
  tape short clipped
  render "$rate" clean.wav
  sox_quiet clean.wav dull.wav vol 0.25 lowpass "$(whole 2 3000 6000)" highpass "$(whole 3 50 300)"
  damage --seed "$(damage_seed 4)" --noise "$(whole 4 22 30)" dull.wav noisy.wav
  sox_quiet noisy.wav rec.wav dcshift "0.0$(whole 5 0 3)" gain "$(whole 6 14 24)"
}

# Turbo: a loader's blocks at other timings, rendered finely and resampled,
# with noise 16 to 26 dB below the signal, a dropout every 5 s and wow.
record_turbo() {
  local rate
  rate=$(pick 1 44100 48000)
  python3 "$here/drawn_tape.py" turbo $((100 * seed + KIND)) tape.tzx tape.tap >scheme.txt || fail "drawn_tape.py turbo"
  tape2wav -r 192000 tape.tzx fine.wav >/dev/null || fail "tape2wav tape.tzx"
  # shellcheck disable=SC2046
  # Lowered first: resampling overshoots.
  sox_quiet fine.wav $(format "$rate") clean.wav vol 0.5
  rm -f fine.wav
  # shellcheck disable=SC2046
  noisy clean.wav rec.wav 2 16 26 --dropouts 0.2,2-6,-16.5 $(wow 3)
}

# ---- Decoding -------------------------------------------------------------

# run <mode> <morvane arguments...>: one decode of this kind and seed; its row
# goes to rows (kind, mode, measured, recovered, expected, wrong-good, bad,
# extra, copies, seconds, note) and table.txt.
run() {
  local mode=$1
  shift
  measure "$KIND_NAME" "$mode" "$@" >>table.txt
  echo "$KIND_NAME $mode $MEASURED ${RECOVERED:-0} ${EXPECTED:-0} ${WRONG_GOOD:-0} ${BAD:-0} ${EXTRA:-0} ${COPIES:-0} $ELAPSED $NOTE" >>rows
}

decode_stereo_apart() {
  run plain --plain rec.wav
  run plain+repair --plain --repair rec.wav
  run default rec.wav
  run channel1 --channel 1 rec.wav
}

decode_takes() {
  run default/1 take1.wav
  [[ $KIND_NAME == takes-apart ]] && run default/2 take2.wav
  run plain+merge --plain --merge take1.wav take2.wav
  run default+merge --merge take1.wav take2.wav
}

decode_one() {
  run plain --plain "$1"
  run plain+repair --plain --repair "$1"
  run default "$1"
}

decode() {
  case $KIND_NAME in
    stereo-apart) decode_stereo_apart ;;
    takes-*) decode_takes ;;
    ogg-hiss-stereo)
      run channel1 --channel 1 rec.ogg
      run default rec.ogg
      ;;
    ogg-*) decode_one rec.ogg ;;
    mp3-wow) decode_one rec.mp3 ;;
    turbo)
      run plain --plain rec.wav
      run default rec.wav
      ;;
    *) decode_one rec.wav ;;
  esac
}

# job <folder> <kind> <seed>: the kind's recordings of that seed, decoded.
job() {
  WORK=$1 KIND_NAME=$2 seed=$3
  KIND=${KIND_NUMBER[$KIND_NAME]}
  mkdir -p "$WORK"
  cd "$WORK"
  "record_${KIND_NAME//-/_}"
  KIND=${KIND_NUMBER[$KIND_NAME]}
  decode
  [[ ${BENCH_KEEP:-} == 1 ]] || rm -f ./*.wav ./*.ogg ./*.mp3
  touch finished
}

# ---- Table ----------------------------------------------------------------

print_bench_row() {
  printf '%-15s %-13s %10s %10s %5s %5s %6s %6s %8s  %s\n' "$@"
}

# table <rows...>: per kind and mode in the order of the rows, their sums.
table() {
  print_bench_row kind mode recovered wrong-good bad extra copies whole seconds note
  cat "$@" | awk '
    { key = $1 " " $2
      if (!(key in seen)) { seen[key] = 1; order[++n] = key }
      runs[key]++
      if ($3 == 0) { refused[key] = 1; next }
      got[key] += $4; expected[key] += $5; wrong[key] += $6; bad[key] += $7; extra[key] += $8
      if ($9 > copies[key]) copies[key] = $9
      seconds[key] += $10; if ($4 == $5) whole[key]++
      all_wrong += $6
      # Exit status 3 (blocks left bad) is what damage gives; any other note is shown.
      note = ""
      for (i = 11; i <= NF; i++) note = note " " $i
      if (note != "" && note != " exit 3") notes[key] = notes[key] note
    }
    END {
      for (i = 1; i <= n; i++) {
        key = order[i]; split(key, part, " ")
        if (key in refused) { printf "%-15s %-13s %10s\n", part[1], part[2], "n/a"; continue }
        printf "%-15s %-13s %10s %10d %5d %5d %6d %6s %8.1f  %s\n", part[1], part[2], got[key] "/" expected[key],
          wrong[key], bad[key], extra[key], copies[key], whole[key] + 0 "/" runs[key], seconds[key], notes[key]
      }
      printf "wrong-good in all runs: %d\n", all_wrong
    }'
}

# ---- Runs -----------------------------------------------------------------

parallel=${BENCH_JOBS:-$(nproc)}
folders=()
for set in "${SETS[@]}"; do
  for seed in $(seeds_of "$set"); do
    for kind in "${KINDS[@]}"; do
      folder="$TOP/$set/$kind-$seed"
      folders+=("$folder")
      while (($(jobs -rp | wc -l) >= parallel)); do wait -n || true; done
      (job "$folder" "$kind" "$seed") >"$TOP/$set-$kind-$seed.log" 2>&1 &
    done
  done
done
wait
for folder in "${folders[@]}"; do
  [[ -f $folder/finished ]] || fail "$(basename "$folder") did not finish: see $TOP/$(basename "$(dirname "$folder")")-$(basename "$folder").log"
done
cd "$TOP"
for set in "${SETS[@]}"; do
  echo "== $set seeds: $(seeds_of "$set")"
  rows=()
  for kind in "${KINDS[@]}"; do
    for seed in $(seeds_of "$set"); do rows+=("$set/$kind-$seed/rows"); done
  done
  table "${rows[@]}"
done
