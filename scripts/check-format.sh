#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails, naming the files, when a C++ file of the repository strays from .clang-format.
# `scripts/check-format.sh --fix` formats them in place instead.
set -euo pipefail
# One clang-format for every machine: releases format a few constructs differently with the same
# .clang-format (14, Debian 12's default, writes `Control MainWindow::*member` where 19 writes
# `Control MainWindow::* member`), so a check run with each release's default would fail on one of
# Debian 12 and 13 whatever the files hold. 19 is Debian 13's default, and Debian 12 has it too.
clang_format=${CLANG_FORMAT:-clang-format-19}
command -v "$clang_format" >/dev/null ||
  { echo "check-format: $clang_format is missing (scripts/setup-debian.sh installs it)" >&2; exit 1; }
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  "$clang_format" -i "${files[@]}"
  exit 0
fi
strays=()
for f in "${files[@]}"; do
  "$clang_format" --dry-run --Werror "$f" >/dev/null 2>&1 || strays+=("$f")
done
if [ ${#strays[@]} -gt 0 ]; then
  echo "Not formatted as .clang-format says (scripts/check-format.sh --fix formats them):"
  printf '  %s\n' "${strays[@]}"
  exit 1
fi
echo "Format: ${#files[@]} files as .clang-format says."
