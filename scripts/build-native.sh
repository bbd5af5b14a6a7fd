#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures (once) and builds the "native" preset of CMakePresets.json: the portable setup reader,
# the quillfen-extract tool, their tests and the fuzzers in build/native, with clang and the
# sanitizers. Extra arguments go to cmake --build (--target NAME...).
set -euo pipefail
. "$(dirname "$0")/presets.sh"
preset_build native "$@"
