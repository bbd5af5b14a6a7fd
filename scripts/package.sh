#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the release bundle from a fresh clone in one go: dist/Quillfen-<version>.zip with
# Quillfen.exe, the command-line tool quillfen-extract.exe, 使用说明.txt (the README's Chinese
# guide for Notepad), LICENSE.txt (the licence) and SHA256SUMS.txt (the checksums of those four),
# and beside it dist/Quillfen-<version>.zip.sha256. The version is the release's ("1.1.3"), from
# the build's ui/Version.h, which the build generates from the project's version (CMakeLists.txt).
# Options: --out FOLDER puts the bundle there instead of dist/; --no-build takes the programs
# already built in build/bin (or $BUILD_DIR/bin) as they are.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
out=$root/dist
build_first=1
while [ $# -gt 0 ]; do
  case $1 in
    --out) out=${2:?--out needs a folder}; shift 2 ;;
    --no-build) build_first=""; shift ;;
    *) echo "usage: scripts/package.sh [--out FOLDER] [--no-build]" >&2; exit 2 ;;
  esac
done

if [ -n "$build_first" ]; then
  "$root/scripts/setup-debian.sh"
  "$root/scripts/build.sh" --target Quillfen quillfen-extract
else
  build=${BUILD_DIR:-$build}
fi

# The entries' time is the last commit's, so the same sources give the same zip.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)
  export SOURCE_DATE_EPOCH
fi
python3 "$root/scripts/make-bundle.py" --root "$root" --version-header "$build/ui/generated/ui/Version.h" \
  --program "$build/bin/Quillfen.exe" --tool "$build/bin/quillfen-extract.exe" --out "$out"
