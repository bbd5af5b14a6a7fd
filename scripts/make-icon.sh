#!/usr/bin/env bash
# Draws the program's icon (a phone with a package arrow) into ui/Quillfen.ico.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for s in 16 32 48; do
  convert -size 256x256 xc:none \
    -fill '#2e7d32' -draw 'roundrectangle 60,16 196,240 22,22' \
    -fill '#e8f5e9' -draw 'rectangle 76,44 180,196' \
    -fill '#ff8f00' -draw 'polygon 128,176 88,120 112,120 112,64 144,64 144,120 168,120' \
    -fill '#e8f5e9' -draw 'circle 128,218 128,228' \
    -resize ${s}x${s} "$tmp/icon-$s.png"
done
convert "$tmp/icon-16.png" "$tmp/icon-32.png" "$tmp/icon-48.png" "$root/ui/Quillfen.ico"
