#!/usr/bin/env bash
# Configures (once) and builds the native tree of the portable setup reader into build/native
# (or $NATIVE_BUILD_DIR): the quillfen-extract tool, its tests and the fuzzer, with clang and
# the sanitizers (the "native" preset of CMakePresets.json).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NATIVE_BUILD_DIR:-${BUILD_DIR:-$root/build}/native}
mkdir -p "$build"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" --preset native -B "$build" >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }
fi
cmake --build "$build" -j "$(nproc)" "$@"
