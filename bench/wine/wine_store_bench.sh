#!/usr/bin/env bash
# The store alone under Wine: ts_wine_store_bench.exe appends lines to a day file on the disk in
# passes of 10, each pass made durable, 100 ms apart as the worker's polls are, without and
# with sealing. Prints a Markdown table: the CPU per line of the program (its passes only) and
# of wineserver (the whole run), which serves each of the program's file calls.
#   wine_store_bench.sh TS_WINE_STORE_BENCH.EXE WINEPREFIX FOLDER_BASE [SECONDS]
# SECONDS sets the lines: as many as the device sends in that time (106.67 per second).
# The prefix is made on first use; its server is stopped at the end.
set -euo pipefail
exe=$(realpath "$1")
export WINEPREFIX=$2
folder_base=$3
seconds=${4:-60}
root=$(cd "$(dirname "$0")/../.." && pwd)
wine_run=$root/cmake/wine-run.sh
. "$root/scripts/xvfb_wine.sh"
lines=$((seconds * 320 / 3))
work=$(mktemp -d "$folder_base/ts-winestore-XXXXXX")
trap '"$wine_run" --stop; rm -rf "$work"' EXIT

wine_start_server "$wine_run" >&2
server_pid=$(cat "$WINEPREFIX/.tallyscribe-wineserver.pid")
server_ticks() { awk '{print $14 + $15}' "/proc/$server_pid/stat"; }

echo "## The store alone under Wine"; echo
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//');" \
  "load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
echo "$(wine --version 2>/dev/null || /usr/lib/wine/wine64 --version); $lines lines in passes of 10," \
  "100 ms between passes; the day file in $folder_base"; echo
echo "| run | program CPU per line | wineserver CPU per line |"
echo "|---|---|---|"
tick=$(getconf CLK_TCK)
for run in plain sealed; do
  mkdir -p "$work/$run/out" "$work/$run/keys"
  args=("$(wine_path "$work/$run/out")\\" --lines "$lines")
  [ "$run" = sealed ] && args+=(--seal "$(wine_path "$work/$run/keys")")
  before=$(server_ticks)
  per_line=$(unset DISPLAY; "$wine_run" "$exe" "${args[@]}" | tr -d '\r')
  after=$(server_ticks)
  server=$(awk -v t="$((after - before))" -v hz="$tick" -v n="$lines" \
    'BEGIN { printf "%.1f", t / hz * 1e6 / n }')
  echo "| $run | $per_line µs | $server µs |"
done
