# Sourced: Debian source packages through apt-get source without a deb-src
# line in the machine's apt configuration. An apt state in a folder of the
# caller's own holds deb-src twins of the machine's deb entries (deb822
# .sources files signed by Debian's archive keyring, and one-line .list
# files), Debian's archives only; the machine's apt configuration is left as
# it is.
#
#   debian_sources_init <folder>      the apt state there, updated
#   fetch_source <package>[=<version>] the source, unpacked in the current folder

debian_sources_init() {
  local apt=$1 file
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d"
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -e $file ]] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*deb/ && /debian-archive-keyring/ {
           sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$file"
  done >"$apt/sources.list.d/debian-src.sources"
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -e $file ]] || continue
    sed -n -E 's/^deb(\s+\[[^]]*\])?\s+(\S*debian\S*)\s/deb-src\1 \2 /p' "$file"
  done >"$apt/sources.list.d/debian-src.list"
  APT_OPTIONS=(
    -o Dir::Etc::SourceList=/dev/null
    -o Dir::Etc::SourceParts="$apt/sources.list.d"
    -o Dir::State::Lists="$apt/lists"
    -o Dir::Cache="$apt/cache"
    -o Debug::NoLocking=1
    -o APT::Sandbox::User=root
  )
  apt-get "${APT_OPTIONS[@]}" update
}

# From the first archive that serves all its files. Where two archives list
# the version, apt takes it from the first, and an archive may lack one of
# them (an upstream signature): then from the suite of another, as long as
# that suite's version is the one asked for.
fetch_source() {
  local package=${1%%=*} version=${1#*=} suite
  apt-get "${APT_OPTIONS[@]}" source "$1" && return
  [[ $1 == *=* ]] || return 1
  for suite in $(apt-get "${APT_OPTIONS[@]}" indextargets --format '$(CODENAME)' 'Created-By: Sources' | sort -u); do
    # Listed from a folder without them: apt lists no file already there.
    (cd / && apt-get "${APT_OPTIONS[@]}" source --print-uris "$package/$suite" 2>/dev/null) |
      grep -q -F " ${package}_${version#*:}.dsc " || continue
    apt-get "${APT_OPTIONS[@]}" source "$package/$suite" && return
  done
  return 1
}
