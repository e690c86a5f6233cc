#!/usr/bin/env bash
# The Debian package: made with CPack from this build, it holds the program,
# its modules, the desktop entry, the icons and the man page, depends on the
# libraries the program and its modules link, and the program it installs
# (into a scratch root) runs and loads its modules. The man page names every
# option of --help.
# Usage: deb.sh <build dir> <work> <source dir>
set -euo pipefail
build=$1 work=$2 source=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work"
for tool in cpack dpkg-deb dpkg-shlibdeps sox; do command -v "$tool" >/dev/null || fail "$tool is missing (run scripts/setup)"; done

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$work"/morvane_*.deb)
dpkg-deb --contents "$deb" | awk '{print $NF}' >"$work/contents.txt"
for file in ./usr/bin/morvane ./usr/share/man/man1/morvane.1.gz ./usr/share/applications/morvane.desktop \
  ./usr/share/icons/hicolor/48x48/apps/morvane.png ./usr/share/icons/hicolor/16x16/apps/morvane.png \
  ./usr/lib/morvane/morvane-gtk.so ./usr/lib/morvane/morvane-audio.so ./usr/lib/morvane/morvane-tzx.so \
  ./usr/lib/morvane/morvane-pictures.so ./usr/share/doc/morvane/copyright ./usr/share/doc/morvane/changelog.gz; do
  grep -q -x -F "$file" "$work/contents.txt" || fail "the package lacks $file"
done
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libgtk-3-0 libsndfile1 libsoxr0 libspectrum libpng16-16 libfreetype6 libfontconfig1 fonts-dejavu-core; do
  [[ $depends == *"$library"* ]] || fail "the package does not depend on $library: $depends"
done

mkdir -p "$work/root"
dpkg-deb -x "$deb" "$work/root"
version=$("$work/root/usr/bin/morvane" --version) || fail "the installed program does not run"
[[ $version == *"GPL-2.0-or-later"* ]] || fail "--version names no licence: $version"
zcat "$work/root/usr/share/doc/morvane/changelog.gz" | head -1 | grep -q -F "morvane ($(awk 'NR == 1 { print $2 }' <<<"$version"))" ||
  fail "the changelog does not start with this version"
# The installed program loads its window module when it opens a window
# (watched for a few seconds under Xvfb, if there is one).
if command -v xvfb-run >/dev/null; then
  set +e
  timeout 8 xvfb-run -a env LD_DEBUG=files "$work/root/usr/bin/morvane" "$work/missing.wav" >"$work/window.out" 2>&1
  set -e
  grep -q "calling init: .*/lib/morvane/morvane-gtk.so" "$work/window.out" ||
    { grep -v "^ *[0-9]*:" "$work/window.out" >&2; fail "the installed program did not load its window module"; }
fi
# It loads the audio, TZX and pictures modules from its library folder: a
# 44.1 kHz recording decoded, with a TZX file and a snapshot.
sox -n -r 44100 -c 1 -b 16 "$work/tone.wav" synth 2 sine 1000 2>/dev/null || fail "sox"
set +e
LD_DEBUG=files "$work/root/usr/bin/morvane" --no-window --output-dir "$work/out" --tzx --snapshot "$work/snapshot.png" \
  "$work/tone.wav" >"$work/decode.out" 2>&1
status=$?
set -e
# A tone holds no block: read, nothing found, status 3.
((status == 3)) || { grep -v "^ *[0-9]*:" "$work/decode.out" >&2; fail "the installed program exited with $status"; }
for module in audio tzx pictures; do
  grep -q "calling init: $work/root/usr/bin/../lib/morvane/morvane-$module.so" "$work/decode.out" ||
    fail "the installed program did not load its $module module"
done
grep -q "resampled to 48000 Hz" "$work/out/tone/Log.txt" || fail "the installed program did not resample tone.wav"
[[ -s $work/out/tone/tone.tzx && -s $work/snapshot.png ]] || fail "the installed program wrote no TZX or snapshot"
[[ $(head -1 <<<"$version") == "morvane $(dpkg-deb -f "$deb" Version)" ]] ||
  fail "version '$(head -1 <<<"$version")', package $(dpkg-deb -f "$deb" Version)"

# Every option of --help is in the man page.
zcat "$work/root/usr/share/man/man1/morvane.1.gz" | sed 's/\\-/-/g; s/\\f[BIR]//g' >"$work/man.txt"
"$work/root/usr/bin/morvane" --help | grep -o -E '^  --[a-z-]+' | sed 's/^  //' | sort -u >"$work/options.txt"
(($(wc -l <"$work/options.txt") >= 15)) || fail "few options in --help: $(cat "$work/options.txt")"
while read -r option; do
  grep -q -- "$option" "$work/man.txt" || fail "the man page lacks $option"
done <"$work/options.txt"
cmp -s <(zcat "$work/root/usr/share/man/man1/morvane.1.gz") "$source/packaging/morvane.1" || fail "the man page differs from packaging/morvane.1"
echo "PASS: $(basename "$deb"): $(wc -l <"$work/contents.txt") entries, depends on $depends"
