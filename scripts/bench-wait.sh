#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the wait for an RUU's wizard costs, as a user meets it: Quillfen.exe started under Wine with a
# stand-in RUU that never shows its wizard (its own "RUU" dialog only), and the CPU of the
# program's whole process, read from the host's /proc, over SECONDS of that wait (default 20).
# Then the benchmark's own measure of the wait (Benchmark.exe --wait): the waiting thread's CPU, and
# how soon a wizard behind two launchers is noticed. The figures are printed with the Wine that
# ran them, beside the goals; `--in-root SUITE` runs the
# same measure in the Debian root of SUITE (scripts/test-in-root.sh makes it and builds there),
# so that Debian 12's Wine 8 and Debian 13's Wine 10 are measured by one command each.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--in-root" ]; then
  suite=${2:?usage: scripts/bench-wait.sh --in-root SUITE [SECONDS]}
  shift 2
  . "$root/scripts/debian-root.sh"
  debian_root_make "$suite"
  debian_root_copy_tree "$suite"
  debian_root_run "$suite" scripts/bench-wait.sh "$@"
  exit
fi
seconds=${1:-20}
. "$root/scripts/presets.sh"
build=$(preset_folder cross)

"$root/scripts/setup-debian.sh" >/dev/null
"$root/scripts/build.sh" --target Quillfen StandInRuu Benchmark >"$build/bench-wait-build.log" 2>&1 ||
  { cat "$build/bench-wait-build.log"; exit 1; }

. "$root/scripts/wine-env.sh"
work=$build/bench-wait
trap 'wine_env_stop; rm -rf "$work"' EXIT
wine_env_start "$build"
rm -rf "$work"
mkdir -p "$work"
cp "$build/bin/StandInRuu.exe" "$work/RUU_Waits.exe"
printf 'layout=rom\nwizard=0\n' >"$work/RUU_Waits.exe.scenario"

# Started with the RUU on its command line, the program begins the run as it does for a drop.
wine "$build/bin/Quillfen.exe" "$(winepath -w "$work/RUU_Waits.exe")" >"$work/program.log" 2>&1 </dev/null &
pid=""
for _ in $(seq 1 200); do
  pid=$(pgrep -f 'Quillfen\.exe.*RUU_Waits' | head -1 || true)
  [ -n "$pid" ] && grep -qs 'shown' "$work/RUU_Waits.exe.log" && break
  sleep 0.1
done
[ -n "$pid" ] || { echo "bench-wait: the program did not start"; exit 1; }
grep -qs 'shown' "$work/RUU_Waits.exe.log" || { echo "bench-wait: the stand-in RUU showed no dialog"; exit 1; }
sleep 2  # past the start: the static read's try, the first looks

ticks=$(getconf CLK_TCK)
cpu() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
before=$(cpu)
start=$(date +%s%N)
sleep "$seconds"
after=$(cpu)
wall_ns=$(($(date +%s%N) - start))
kill -0 "$pid" 2>/dev/null || { echo "bench-wait: the program ended during the wait"; exit 1; }
wine_version=$(wine --version 2>/dev/null || echo "wine ?")
awk -v t="$((after - before))" -v hz="$ticks" -v ns="$wall_ns" -v w="$wine_version" -v s="$seconds" 'BEGIN {
  ms = t * 1000 / hz; share = 100 * ms / (ns / 1e6)
  printf "wait for the wizard under %s, %d s: program CPU %.0f ms over %.1f s = %.2f %% of a core (goal < 1 %%)\n", w, s, ms, ns / 1e9, share
}'
kill "$pid" 2>/dev/null || true
wineserver -k >/dev/null 2>&1 || true
wineserver -w
wineserver -p >/dev/null 2>&1 || true
# Through a file: the stand-in RUUs the benchmark starts would hold a pipe open.
wine "$build/bin/Benchmark.exe" --wait "$seconds" >"$work/benchmark.log" 2>&1 </dev/null || true
sed "s/^/$wine_version: /" "$work/benchmark.log"
