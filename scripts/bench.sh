#!/usr/bin/env bash
# Builds and runs the benchmark under Wine and prints its figures.
# Optional argument: the length of the measured wait in seconds (default 20).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

"$root/scripts/setup-debian.sh"
"$root/scripts/build.sh" --target Benchmark

. "$root/scripts/wine-env.sh"
trap wine_env_stop EXIT
wine_env_start "$build"

# Through a file: the stand-in RUUs the benchmark starts would hold a pipe open.
wine "$build/bin/Benchmark.exe" "$@" >"$build/bench.log" 2>&1 || true
cat "$build/bench.log"
