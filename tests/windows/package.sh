#!/usr/bin/env bash
# The package for Windows users (scripts/package-windows): the zip holds one
# folder with Morvane.exe, README.txt, LICENSE.txt and the libraries' licences,
# nothing else (no DLL is needed); its texts have CR LF line ends; and the
# unpacked program decodes a FLAC and a WAV under Wine as the Linux build does.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
windows_init "$1"
command -v unzip >/dev/null || skip "unzip is not installed (run scripts/setup)"

zip=$("$MORVANE_SOURCE/scripts/package-windows" "$MORVANE_WINDOWS_BUILD" | tail -n 1)
[[ -f $zip && $(basename "$zip") =~ ^Morvane-[0-9]+\.[0-9]+\.[0-9]+-win32\.zip$ ]] || fail "no package: $zip"
folder=$(basename "$zip" .zip)
unzip -q "$zip" -d unpacked

listing=$(cd unpacked && find . -type f | LC_ALL=C sort)
expected=$(printf './%s\n' "$folder/LICENSE.txt" "$folder/Morvane.exe" "$folder/README.txt" \
  "$folder"/licenses/{flac,lame,libogg,libpng1.6,libsndfile,libsoxr,libspectrum,libvorbis,mpg123,opus,zlib}.txt)
[[ $listing == "$expected" ]] || fail "the package holds:"$'\n'"$listing"$'\n'"expected:"$'\n'"$expected"
cmp -s "unpacked/$folder/Morvane.exe" "$MORVANE_EXE" || fail "the package's Morvane.exe is not the one built"
for text in README.txt LICENSE.txt licenses/libsndfile.txt; do
  grep -q $'\r$' "unpacked/$folder/$text" && ! grep -q $'[^\r]$' "unpacked/$folder/$text" ||
    fail "$text has lines without CR LF"
done
diff <(tr -d '\r' <"unpacked/$folder/README.txt") "$MORVANE_SOURCE/README.md" >/dev/null ||
  fail "README.txt is not the README"
echo "the package holds $(wc -l <<<"$listing") files as expected"

cp "$DEMO_RECORDING" demo.wav
sox -D demo.wav -r 44100 demo.flac
for recording in demo.wav demo.flac; do
  linux_decode "$recording" "linux-${recording#*.}"
  wine "unpacked/$folder/Morvane.exe" --no-window --output-dir "$(windows_path "windows-${recording#*.}")" \
    "$recording" >/dev/null 2>wine.log || { cat wine.log >&2; fail "the unpacked Morvane.exe failed on $recording"; }
  same_folders "linux-${recording#*.}/demo" "windows-${recording#*.}/demo"
done
echo "the unpacked program decodes a WAV and a FLAC alike"
