#!/usr/bin/env bash
# Renders a fixture set, plays it back in one variant and checks what the decoder
# recovers: the records, the log and the TAP file names.
# Usage: decode_set.sh <morvane> <make_test_tap> <work> <set> <variant> [naming mode]
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$1" "$2" "$3"
set_name=$4 variant=$5 naming_mode=${6:-1}

render_set "$set_name" clean.wav
recording="${set_name}_$variant.wav"
degrade "$variant" clean.wav "$recording"

options=()
[[ $naming_mode == 1 ]] || options=(--set "TapNamingMode=$naming_mode")
decode_ok out --plain "${options[@]}" "$recording"
folder="out/${recording%.wav}"

check_records "$set_name.tap" "$folder"
check_log "$set_name.tap" "$folder" "$(expected_speed "$variant")"
check_file_names "$set_name.tap" "$folder" "$naming_mode"
echo "PASS: $set_name, $variant, naming mode $naming_mode"
