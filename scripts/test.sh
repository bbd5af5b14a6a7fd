#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under Wine (headless when no display is set).
# Extra arguments go to ctest, e.g. scripts/test.sh -R TreeSearch
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

"$root/scripts/setup-debian.sh"
"$root/scripts/build.sh"

. "$root/scripts/wine-env.sh"
trap wine_env_stop EXIT
wine_env_start "$build"

cd "$build"
# Output goes through a file: a Wine process that outlives its test would keep a pipe open.
ctest --output-on-failure --timeout 300 "$@" >"$build/ctest.log" 2>&1 && rc=0 || rc=$?
cat "$build/ctest.log"
exit $rc
