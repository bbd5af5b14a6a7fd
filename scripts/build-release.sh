#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds quillfen-extract for Linux users into build/release: optimised, without the sanitizers and
# without the tests, with the system's C++ compiler (the "release" preset of CMakePresets.json,
# configured afresh each time). Needs CMake, a C++20 compiler and the zlib, libdeflate and OpenSSL
# headers (Debian: cmake g++ zlib1g-dev libdeflate-dev libssl-dev).
# Then `cmake --install build/release --prefix DIR` puts bin/quillfen-extract, its manual page
# share/man/man1/quillfen-extract.1.gz, its licence and changelog in share/doc/quillfen-extract and
# its bash completion in share/bash-completion/completions below DIR.
# With --deb it also makes the Debian package of those files (cpack -G DEB; needs dpkg-dev) in
# build/release/package/, for `sudo apt install ./quillfen-extract_<version>_<arch>.deb`.
set -euo pipefail
. "$(dirname "$0")/presets.sh"
build=$(preset_folder release)
deb=false
for arg in "$@"; do
  case $arg in
    --deb) deb=true ;;
    *) echo "usage: $0 [--deb]" >&2; exit 1 ;;
  esac
done
preset_configure release
preset_build release
echo "Built $build/bin/quillfen-extract; install it with: cmake --install ${build#"$PWD"/} --prefix ~/.local"
if $deb; then
  rm -rf "$build/package"
  (cd "$build" && cpack -G DEB -B "$build/package") >"$build/package.log" 2>&1 ||
    { cat "$build/package.log"; exit 1; }
  package=$(ls "$build"/package/*.deb)
  shown=${package#"$PWD"/}
  [ "$shown" = "$package" ] || shown=./$shown
  echo "Made $shown; install it with: sudo apt install $shown"
fi
