#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds both trees and runs every test: the portable setup reader's
# natively (with the sanitizers, and its fuzzer for a bounded time), the tests of its threads again
# under ThreadSanitizer, then the program's under Wine (headless when no display is set).
# Extra arguments go to every ctest run, e.g. scripts/test.sh -R TreeSearch
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/presets.sh"
build=$(preset_folder cross)
native=$(preset_folder native)
tsan=$(preset_folder native-tsan)

"$root/scripts/setup-debian.sh"
echo "== Format (.clang-format)"
"$root/scripts/check-format.sh" && format_rc=0 || format_rc=$?
"$root/scripts/build-native.sh"
"$root/scripts/build.sh"

echo "== Native tests (setup reader, quillfen-extract, fuzzer)"
(cd "$native" && ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@") && native_rc=0 || native_rc=$?

echo "== ThreadSanitizer (the reader's inflate pool and MD5 thread)"
# A tree of its own holding only those tests: ThreadSanitizer excludes the address sanitizer.
mkdir -p "$tsan"
preset_build native-tsan >"$tsan/build.log" 2>&1 || { cat "$tsan/build.log"; exit 1; }
(cd "$tsan" && TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" ctest --output-on-failure --timeout 600 "$@") &&
  tsan_rc=0 || tsan_rc=$?

. "$root/scripts/wine-env.sh"
trap wine_env_stop EXIT
wine_env_start "$build"

echo "== Wine tests (the program, and quillfen-extract.exe beside the Linux tool)"
# The Windows tool's test compares it with the Linux tool of this native tree.
export QF_NATIVE_TOOL="$native/bin/quillfen-extract"
cd "$build"
# Output goes through a file: a Wine process that outlives its test would keep a pipe open.
# Side by side: the tests that make windows take turns by the lock "desktop" (tests/CMakeLists.txt).
ctest --output-on-failure --timeout 300 -j "$(nproc)" "$@" >"$build/ctest.log" 2>&1 && rc=0 || rc=$?
cat "$build/ctest.log"
[ "$native_rc" -eq 0 ] || { echo "Native tests failed."; exit "$native_rc"; }
[ "$format_rc" -eq 0 ] || { echo "Files stray from .clang-format."; exit "$format_rc"; }
[ "$tsan_rc" -eq 0 ] || { echo "ThreadSanitizer tests failed."; exit "$tsan_rc"; }
exit $rc
