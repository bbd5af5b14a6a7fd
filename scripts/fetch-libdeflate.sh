#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fetches Debian's source package of libdeflate into DEST (default: build/libdeflate, where the
# cross build looks for it), unpacked by apt-get source: Debian has no mingw-w64 build of the
# library, so the .exe's is built from this source. The deb-src entries are derived from this
# machine's own apt sources and kept, with the package lists they fetch, in DEST/apt: /etc is
# only read. Where the archive no longer serves the package's Debian files, the upstream tarball
# of the same source package is used (below). Nothing is done when a source tree is already there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:-$root/build/libdeflate}
if compgen -G "$dest/libdeflate-*/lib/deflate_decompress.c" >/dev/null; then
  exit 0
fi

apt=$dest/apt
rm -rf "$apt"
mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
# One-line sources: each "deb" line again as "deb-src".
sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
  2>/dev/null >"$apt/sources.list" || true
# deb822 sources: each stanza whose Types name "deb" again, with Types "deb-src".
for file in /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] || continue
  awk '
    function flush() {
      if (n > 0 && binary) { for (i = 1; i <= n; i++) print lines[i]; print "" }
      n = 0; binary = 0
    }
    /^[ \t]*$/ { flush(); next }
    /^#/ { next }
    tolower($1) == "types:" {
      for (i = 2; i <= NF; i++) if ($i == "deb") binary = 1
      lines[++n] = "Types: deb-src"; next
    }
    { lines[++n] = $0 }
    END { flush() }' "$file" >"$apt/sources.list.d/$(basename "$file")"
done
if ! grep -qs . "$apt/sources.list" "$apt"/sources.list.d/*.sources; then
  echo "fetch-libdeflate: this machine's apt sources (/etc/apt/sources.list, /etc/apt/sources.list.d/)" \
       "name no Debian archive to take libdeflate's source package from" >&2
  exit 1
fi

options=(-o "Dir::Etc::sourcelist=$apt/sources.list" -o "Dir::Etc::sourceparts=$apt/sources.list.d"
         -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "Dir::Cache::pkgcache="
         -o "Dir::Cache::srcpkgcache=" -o "APT::Sandbox::User=root")
echo "Fetching Debian's source package of libdeflate (apt-get source) into $dest"
# A source among the machine's that offers no deb-src index fails its part of the update; what
# counts is whether the source package can be had afterwards.
apt-get "${options[@]}" update >"$apt/update.log" 2>&1 || true
rm -f "$dest"/libdeflate_*
(cd "$dest" && apt-get "${options[@]}" source libdeflate >"$apt/source.log" 2>&1) || true
if compgen -G "$dest/libdeflate-*/lib/deflate_decompress.c" >/dev/null; then
  exit 0
fi

# A mirror may serve the upstream tarball of the source package but no longer its Debian files (the
# .dsc and .debian.tar.xz answer 404 while the Sources index still names them). Debian's packaging
# only adds its build files and changelog to the library's sources, so the upstream tarball alone
# builds the same code. apt-get source checked what it fetched against the signed Sources index;
# the tarball's size and hash are checked here again against that index (--print-uris), so that a
# file left behind by an interrupted fetch is never taken.
tarball_verified() {
  local file=$1 name line size hash algo listed
  name=$(basename "$file")
  mkdir -p "$apt/uris"
  line=$(cd "$apt/uris" && apt-get "${options[@]}" source --print-uris libdeflate 2>/dev/null |
    awk -v n="$name" '$2 == n { print $3, $4 }')
  [ -n "$line" ] || return 1
  size=${line%% *}
  hash=${line#* }
  algo=${hash%%:*}
  listed=${hash#*:}
  case $algo in SHA256 | SHA512) ;; *) return 1 ;; esac
  [ "$(stat -c %s "$file")" = "$size" ] &&
    [ "$("$(tr '[:upper:]' '[:lower:]' <<<"$algo")sum" "$file" | cut -d' ' -f1)" = "$listed" ]
}
upstream=$(compgen -G "$dest/libdeflate_*.orig.tar.*" | head -1 || true)
if [ -n "$upstream" ] && tarball_verified "$upstream" && tar -xf "$upstream" -C "$dest" &&
   compgen -G "$dest/libdeflate-*/lib/deflate_decompress.c" >/dev/null; then
  echo "fetch-libdeflate: Debian's packaging files could not be fetched; built from the upstream" \
       "tarball of the source package, $(basename "$upstream"), checked against the Sources index"
  exit 0
fi
cat "$apt/update.log" "$apt/source.log" >&2
echo "fetch-libdeflate: apt-get source libdeflate failed: the .exe cannot be built without" \
     "libdeflate's source (Debian's package, or at least its upstream tarball, from the deb-src of" \
     "this machine's apt sources)" >&2
exit 1
