#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures (once) and builds the "cross" preset of CMakePresets.json: the program, the Windows
# tool and their Wine tests in build/. Extra arguments go to cmake --build (--target NAME...).
set -euo pipefail
. "$(dirname "$0")/presets.sh"
preset_build cross "$@"
