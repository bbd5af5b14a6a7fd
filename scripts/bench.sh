#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs the benchmark under Wine and prints its figures, then the native side of the
# package read out of the generated RUU: each stage alone natively, quillfen-extract (its release
# build) on every core and with one inflating thread, and beside it Debian's `unshield x` on the
# same cabinet, and quillfen-extract --info on the RUU against its full read. Then, for the window
# and for the native tool, "static read / limit: R"; last the closing figures, one "label: number"
# a line: libdeflate against zlib (natively, under Wine), the write under Wine against natively,
# each static read against the MD5 alone, the native tool against unshield x.
# Arguments: the length of the measured wait in seconds (default 20), or "--setup-read MiB" for
# the package read alone at that size.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/presets.sh"
build=$(preset_folder cross)
release=$(preset_folder native-release)

"$root/scripts/setup-debian.sh"
"$root/scripts/build.sh" --target Benchmark

# The native tool as it is built for speed: optimised, without the sanitizers of the test tree
# (the "native-release" preset of CMakePresets.json, whose build preset names the two targets).
mkdir -p "$release"
preset_build native-release >"$release/build.log" 2>&1 || { cat "$release/build.log"; exit 1; }

kept=$build/bench-setup
out=$build/bench-out
rm -rf "$kept" "$out"
mkdir -p "$kept" "$out"
. "$root/scripts/wine-env.sh"
trap 'wine_env_stop; rm -rf "$kept" "$out"' EXIT
wine_env_start "$build"
# Through a file: the stand-in RUUs the benchmark starts would hold a pipe open.
wine "$build/bin/Benchmark.exe" "$@" --keep "$(winepath -w "$kept")" >"$build/bench.log" 2>&1 || true
wine_env_stop
cat "$build/bench.log"

[ -f "$kept/package.txt" ] || { echo "no generated package kept: the native side is not measured"; exit 1; }
"$release/bin/SetupReadStages" "$kept" "$out" | tee "$build/bench-native.log"
limit=$(sed -n 's/^limit seconds: //p' "$build/bench-native.log")
floor=$(sed -n 's/^floor seconds: //p' "$build/bench-native.log")
stagecpu=$(sed -n 's/^stage CPU seconds: //p' "$build/bench-native.log")

mib=$(sed -n 's/.*size=\([0-9]*\).*/\1/p' "$kept/package.txt" | awk '{print $1 / 1048576}')

# Wall seconds, CPU seconds (user + system) and peak resident KiB of one command, its output
# removed afterwards; the best wall time of two runs, the runs of all commands taking turns.
# Right before each, a scratch file of the package's size is written into the output folder and
# removed: the command's writes then take their page cache from pages just freed, as every
# other timed write of this benchmark does (see MeasureWrite in bench/SetupStages.h). Pages freed
# a few seconds earlier may have gone back to this virtual machine's host (free page reporting),
# and writing into them again costs several times the kernel time: that, not the code, moved the
# reads' figures between runs.
declare -A best cpu peak
measure() {
  local label=$1
  shift
  rm -rf "${out:?}"/*
  dd if=/dev/zero of="$out/.warm" bs=4M count="$(awk -v mib="$mib" 'BEGIN{print int((mib + 3) / 4)}')" status=none
  rm -f "$out/.warm"
  /usr/bin/time -f "%e %U %S %M" -o "$build/bench-time.txt" "$@" >/dev/null 2>"$build/bench-cmd.log" ||
    { echo "$label failed:"; cat "$build/bench-cmd.log"; return 1; }
  read -r wall user system rss <"$build/bench-time.txt"
  if [ -z "${best[$label]:-}" ] || awk "BEGIN{exit !($wall < ${best[$label]})}"; then
    best[$label]=$wall
    cpu[$label]=$(awk "BEGIN{print $user + $system}")
    peak[$label]=$rss
  fi
  rm -rf "${out:?}"/*
}
tool=$release/bin/quillfen-extract
read -r free1 cores < <("$release/bin/SetupReadStages" --available-cores)
for round in 1 2; do
  measure all "$tool" "$kept/RUU_Generated.exe" "$out"
  measure one "$tool" --workers=1 "$kept/RUU_Generated.exe" "$out"
  measure cabinet "$tool" "$kept/data1.hdr" "$out"
  measure unshield unshield -d "$out" x "$kept/data1.hdr"
  measure info "$tool" --info "$kept/RUU_Generated.exe"
done
read -r free2 cores < <("$release/bin/SetupReadStages" --available-cores)

# The write alone under Wine and natively, taking turns, the least CPU of three each: the same
# bytes, made in memory before the timing, in the same 4 MiB pieces into a fresh file of the same
# folder, each right after a scratch write of the same size (MeasureWrite); the wall and the
# writing process's CPU, its kernel time included, from the file's creation to its last write.
wine_env_start "$build"
: >"$build/bench-write.txt"
for round in 1 2 3; do
  rm -rf "${out:?}"/*
  wine "$build/bin/Benchmark.exe" --write-alone "$(winepath -w "$kept")\\" "$(winepath -w "$out")\\" \
    >"$build/bench-write-wine.log" 2>&1 || true
  sed -n 's/^write seconds: /wine /p' "$build/bench-write-wine.log" | tr -d '\r' >>"$build/bench-write.txt"
  rm -rf "${out:?}"/*
  "$release/bin/SetupReadStages" --write-alone "$kept" "$out" | sed -n 's/^write seconds: /native /p' \
    >>"$build/bench-write.txt"
done
wine_env_stop
rm -rf "${out:?}"/*
awk '{ if (!($1 in cpu) || $3 < cpu[$1]) { cpu[$1] = $3; wall[$1] = $2 } }
     END { printf "write alone, in turns, least CPU of 3: under Wine %.2f s (wall %.2f s), native %.2f s (wall %.2f s)\n",
                  cpu["wine"], wall["wine"], cpu["native"], wall["native"] }' "$build/bench-write.txt"
writeRatio=$(awk '{ if (!($1 in cpu) || $3 < cpu[$1]) cpu[$1] = $3 } END { print cpu["wine"] / cpu["native"] }' \
  "$build/bench-write.txt")
awk -v mib="$mib" -v all="${best[all]}" -v one="${best[one]}" -v cab="${best[cabinet]}" -v un="${best[unshield]}" \
    -v cpuAll="${cpu[all]}" -v cpuOne="${cpu[one]}" -v rss="${peak[all]}" -v rssOne="${peak[one]}" \
    -v cpuCab="${cpu[cabinet]}" -v cpuUn="${cpu[unshield]}" -v stagecpu="$stagecpu" 'BEGIN {
  printf "quillfen-extract (release build) on the RUU, every core: %.2f s (%.0f MiB/s), CPU %.2f s (%.2f x the stages'"'"' sum), peak resident %.1f MiB\n", all, mib / all, cpuAll, cpuAll / stagecpu, rss / 1024
  printf "  with one inflating thread: %.2f s, CPU %.2f s, peak resident %.1f MiB: every core is %.2f x faster\n", one, cpuOne, rssOne / 1024, one / all
  printf "  on the cabinet: %.2f s (CPU %.2f s); unshield x on the same cabinet: %.2f s (CPU %.2f s): %.2f x its throughput (goal >= 2.5)\n", cab, cpuCab, un, cpuUn, un / cab
}'
awk -v f1="$free1" -v f2="$free2" -v cores="$cores" -v stagecpu="$stagecpu" -v limit="$limit" -v all="${best[all]}" 'BEGIN {
  free = (f1 + f2) / 2; onFree = stagecpu / free; if (onFree < limit) onFree = limit
  printf "  cores free to the tool around its runs: %.2f of %d; the limit on those: %.2f s, the static read %.2f x that\n", free, cores, onFree, all / onFree
}'
# The package's details read out of the RUU: the blocks of the zip's tail and of its first entry.
awk -v info="${best[info]}" -v all="${best[all]}" 'BEGIN {
  printf "quillfen-extract --info on the RUU: %.3f s against the full read'"'"'s %.2f s (goal <= 2 %%)\n", info, all
  printf "info / full read: %.4f\n", info / all
}'
echo
sed -n 's/^window: /the window under Wine: /p' "$build/bench.log"
awk -v all="${best[all]}" -v limit="$limit" 'BEGIN { printf "quillfen-extract, native: static read / limit: %.2f (goal <= 1.25)\n", all / limit }'
# libdeflate's gain over zlib on the compressed blocks alone (the stored ones are merely copied
# by either library); the closing lines give it over all the package's blocks.
awk -v native="$(sed -n 's/^inflate gain, compressed blocks: //p' "$build/bench-native.log")" \
    -v wine="$(sed -n 's/^wine inflate gain, compressed blocks: //p' "$build/bench.log")" 'BEGIN {
  printf "inflate libdeflate against zlib, compressed blocks only, native: %.2f\n", native
  printf "inflate libdeflate against zlib, compressed blocks only, under Wine: %.2f\n", wine
}'
echo
# The closing figures, a label and its number each, for a script to read: libdeflate's gain over
# zlib on the same blocks held in memory (CPU, all the package's blocks), the write's CPU under
# Wine against natively (in turns, above), each read against the MD5 alone in its own
# environment, and the native tool's throughput against unshield's.
awk -v native="$(sed -n 's/^inflate gain: //p' "$build/bench-native.log")" \
    -v wine="$(sed -n 's/^wine inflate gain: //p' "$build/bench.log")" -v writeRatio="$writeRatio" \
    -v window="$(sed -n 's/^window: static read \/ MD5 alone: \([0-9.]*\).*/\1/p' "$build/bench.log")" \
    -v all="${best[all]}" -v floor="$floor" -v cab="${best[cabinet]}" -v un="${best[unshield]}" 'BEGIN {
  printf "inflate libdeflate against zlib, native: %.2f\n", native
  printf "inflate libdeflate against zlib, under Wine: %.2f\n", wine
  printf "write under Wine / native: %.2f\n", writeRatio
  printf "window under Wine: static read / MD5 alone: %.2f\n", window
  printf "quillfen-extract, native: static read / MD5 alone: %.2f\n", all / floor
  printf "quillfen-extract against unshield x, throughput: %.2f\n", un / cab
}'
