#!/usr/bin/env bash
# Builds the benchmarks and runs them; each prints a Markdown report.
#   endtoend  the simulated device at the full line rate into `tallyscribe --headless` (frames,
#             records, CPU per line, peak memory, delay to disk and to stdout, bytes written
#             to disk per line), the same frames through socat | ts, then raised rates, then
#             the logger's syncs per second at the line rate and idle (under strace)
#   storing   what storing costs, for comparing two builds: --runs line-rate runs in a row
#             (default 5; CPU per line, delay to disk and to stdout, bytes written per line,
#             with medians and spread), then the syncs per second at the line rate and idle.
#             Only when named
#   window    the window fed at the line rate under Xvfb and offscreen, beside the headless
#             logger: CPU per line and share of a core
#   busy      endtoend at the line rate only (with socat | ts): as the machine is, then with
#             every core in a busy loop, then during a build of this project in another folder
#   wine      tallyscribe.exe's window (the mingw build) under Wine on Xvfb, fed at the line
#             rate through COM9: CPU of the exe and of wineserver per line and share of a core.
#             Only when named: it builds the mingw preset and uses a Wine prefix of its own
#             (build/mingw/wine-bench). --wine-exe "LABEL=EXE [ARGS]" (repeatable) runs each
#             program named, one after the other, instead of the mingw build's window: e.g.
#             before=/tmp/old/tallyscribe.exe, after=build/mingw/app/tallyscribe.exe and
#             "headless=build/mingw/app/tallyscribe.com --headless" (no window, for comparison)
#   wine-store  the store alone in the mingw build under Wine (bench/wine/WineStoreBench.cpp):
#             CPU per line of the program and of wineserver, lines in passes of 10 with the
#             worker's 100 ms between passes, without and with sealing. Only when named
#
# Several sections may be named; they run in the order given, e.g. "window wine" for the Linux
# window's figures and the Win32 window's in the same run.
#   scripts/bench.sh                          all three, 60 s per run, 5 s per raised rate
#   scripts/bench.sh window --seconds 20      one of them
#   scripts/bench.sh endtoend --seconds 10 --step-seconds 2
#   scripts/bench.sh storing --seconds 30 --runs 5
#   scripts/bench.sh window wine --wine-exe before=OLD.exe --wine-exe after=build/mingw/app/tallyscribe.exe
# BUILD_DIR chooses the build folder (default build/default, the "default" preset's). The
# build used as load goes to $BUILD_DIR-load. The logger's day files go under /var/tmp, on a
# disk (a tmpfs writes no bytes to count); BENCH_FOLDER_BASE chooses another folder.
set -euo pipefail
cd "$(dirname "$0")/.."

sections=()
while [ $# -gt 0 ]; do
  case "$1" in
    endtoend | window | busy | wine | wine-store | storing) sections+=("$1"); shift ;;
    all) shift ;;
    *) break ;;
  esac
done
[ ${#sections[@]} -gt 0 ] || sections=(endtoend window busy)
seconds=60
step_seconds=5
runs=5
wine_exes=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --step-seconds) step_seconds="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --wine-exe) wine_exes+=("$2"); shift 2 ;;
    *) echo "usage: scripts/bench.sh [endtoend|window|busy|wine|wine-store|storing|all]... [--seconds S] [--step-seconds S] [--runs N] [--wine-exe LABEL=EXE]..." >&2
       exit 2 ;;
  esac
done
[ ${#wine_exes[@]} -gt 0 ] || wine_exes=("=build/mingw/app/tallyscribe.exe")
has_section() {
  local s
  for s in "${sections[@]}"; do [ "$s" = "$1" ] && return 0; done
  return 1
}

build="${BUILD_DIR:-build/default}"
folder_base="${BENCH_FOLDER_BASE:-/var/tmp}"
wine_prefix="$PWD/build/mingw/wine-bench"  # the Wine sections' own, apart from the tests'
bash scripts/install-deps.sh
cmake --preset default -B "$build" >/dev/null
if has_section wine; then
  cmake --build "$build" --target ts_wine_window_bench >&2
  cmake --preset mingw >/dev/null
  cmake --build --preset mingw --target tallyscribe tallyscribe_console >&2
fi
if has_section wine-store; then
  cmake --preset mingw -DTALLYSCRIBE_BENCH=ON >/dev/null
  cmake --build --preset mingw --target ts_wine_store_bench >&2
fi
if has_section endtoend || has_section window || has_section busy || has_section storing; then
  cmake --build "$build" --target ts_endtoend_bench ts_window_bench >&2
fi

load_pid=""
stop_load() {
  if [ -n "$load_pid" ]; then
    kill -- "-$load_pid" 2>/dev/null || true
    wait "$load_pid" 2>/dev/null || true
    load_pid=""
  fi
}
trap stop_load EXIT

# Every load ends by itself after its time, should this script die without stopping it.
load_seconds=$(awk -v s="$seconds" 'BEGIN { printf "%d", 2 * s + 60 }')

start_busy_loops() {
  setsid bash -c "for i in \$(seq $(nproc)); do timeout $load_seconds bash -c 'while :; do :; done' & done; wait" &
  load_pid=$!
}

start_build_load() {
  local dir="$build-load"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  setsid bash -c "end=\$((\$(date +%s) + $load_seconds))
    while [ \$(date +%s) -lt \$end ]; do
      timeout \$((end - \$(date +%s))) cmake --build '$dir' --target clean >/dev/null 2>&1
      timeout \$((end - \$(date +%s))) cmake --build '$dir' -j $(nproc) >/dev/null 2>&1
    done" &
  load_pid=$!
  sleep 10  # the compilers are running, not the configure step
}

status=0
for section in "${sections[@]}"; do
  case "$section" in
    endtoend)
      echo "## End-to-end"; echo
      "$build/bench/endtoend/ts_endtoend_bench" --seconds "$seconds" \
        --step-seconds "$step_seconds" --folder-base "$folder_base" || status=1 ;;
    storing)
      echo "## What storing costs"; echo
      "$build/bench/endtoend/ts_endtoend_bench" --seconds "$seconds" --runs "$runs" \
        --folder-base "$folder_base" || status=1 ;;
    wine)
      for labelled in "${wine_exes[@]}"; do
        label=${labelled%%=*}
        read -r -a program <<<"${labelled#*=}"
        echo "## The Win32 window under Wine at the line rate${label:+: $label}"; echo
        bench/wine/wine_window_bench.sh "${program[0]}" \
          "$build/bench/wine/ts_wine_window_bench" "$wine_prefix" "$seconds" \
          "${program[@]:1}" || status=1
      done ;;
    wine-store)
      bash bench/wine/wine_store_bench.sh build/mingw/bench/ts_wine_store_bench.exe \
        "$wine_prefix" "$folder_base" "$seconds" || status=1 ;;
    window)
      echo "## The window at the line rate"; echo
      "$build/bench/window/ts_window_bench" --seconds "$seconds" || status=1 ;;
    busy)
      echo "## Busy machine: nothing added"; echo
      "$build/bench/endtoend/ts_endtoend_bench" --seconds "$seconds" --line-rate-only \
        --folder-base "$folder_base" --load "nothing added by this script" || status=1
      echo "## Busy machine: $(nproc) busy loops"; echo
      start_busy_loops
      "$build/bench/endtoend/ts_endtoend_bench" --seconds "$seconds" --line-rate-only \
        --folder-base "$folder_base" --load "$(nproc) busy loops (bash 'while :; do :; done')" || status=1
      stop_load
      echo "## Busy machine: a build"; echo
      start_build_load
      "$build/bench/endtoend/ts_endtoend_bench" --seconds "$seconds" --line-rate-only \
        --folder-base "$folder_base" --load "a build of this project (cmake --build -j $(nproc), cleaned and built again)" ||
        status=1
      stop_load ;;
  esac
done
exit $status
