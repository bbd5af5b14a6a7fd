#!/usr/bin/env bash
# Installs what is missing, builds both trees and runs every test: the portable setup reader's
# natively (with the sanitizers, and its fuzzer for a bounded time), then the program's under Wine
# (headless when no display is set).
# Extra arguments go to both ctest runs, e.g. scripts/test.sh -R TreeSearch
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
native=${NATIVE_BUILD_DIR:-$build/native}

"$root/scripts/setup-debian.sh"
"$root/scripts/build-native.sh"
"$root/scripts/build.sh"

echo "== Native tests (setup reader, quillfen-extract, fuzzer)"
(cd "$native" && ctest --output-on-failure --timeout 600 "$@") && native_rc=0 || native_rc=$?

. "$root/scripts/wine-env.sh"
trap wine_env_stop EXIT
wine_env_start "$build"

echo "== Wine tests (the program, and quillfen-extract.exe beside the Linux tool)"
# The Windows tool's test compares it with the Linux tool of this native tree.
export QF_NATIVE_TOOL="$native/bin/quillfen-extract"
cd "$build"
# Output goes through a file: a Wine process that outlives its test would keep a pipe open.
ctest --output-on-failure --timeout 300 "$@" >"$build/ctest.log" 2>&1 && rc=0 || rc=$?
cat "$build/ctest.log"
[ "$native_rc" -eq 0 ] || { echo "Native tests failed."; exit "$native_rc"; }
exit $rc
