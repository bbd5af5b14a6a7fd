#!/usr/bin/env bash
# Builds quillfen-extract for Linux users into build/release (or $RELEASE_BUILD_DIR): optimised,
# without the sanitizers and without the tests, with the system's C++ compiler (the "release"
# preset of CMakePresets.json). Needs CMake, a C++20 compiler and the zlib and OpenSSL headers
# (Debian: cmake g++ zlib1g-dev libssl-dev).
# Then `cmake --install build/release --prefix DIR` puts bin/quillfen-extract and its manual page
# share/man/man1/quillfen-extract.1 below DIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RELEASE_BUILD_DIR:-$root/build/release}
mkdir -p "$build"
cmake -S "$root" --preset release -B "$build" >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --target quillfen-extract -j "$(nproc)"
echo "Built $build/bin/quillfen-extract; install it with: cmake --install ${build#"$PWD"/} --prefix ~/.local"
