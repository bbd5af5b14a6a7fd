#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Draws the program's icon (a phone with a package arrow) into ui/Quillfen.ico.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The sizes Windows asks for at 100, 125, 150 and 200 % scaling (small icon 16/20/24/32, large
# icon 32/40/48/64): it then never scales one itself.
sizes="16 20 24 32 40 48 64"
for s in $sizes; do
  convert -size 256x256 xc:none \
    -fill '#2e7d32' -draw 'roundrectangle 60,16 196,240 22,22' \
    -fill '#e8f5e9' -draw 'rectangle 76,44 180,196' \
    -fill '#ff8f00' -draw 'polygon 128,176 88,120 112,120 112,64 144,64 144,120 168,120' \
    -fill '#e8f5e9' -draw 'circle 128,218 128,228' \
    -resize ${s}x${s} "$tmp/icon-$s.png"
done
convert $(for s in $sizes; do echo "$tmp/icon-$s.png"; done) "$root/ui/Quillfen.ico"
