#!/usr/bin/env bash
# Builds the end-to-end benchmark and runs it: the simulated device at the full line rate
# into `tallyscribe --headless` (frames, records, CPU per line, peak memory, delay to disk),
# the same frames through socat | ts, then raised rates. Prints a Markdown report.
#   scripts/bench.sh                          60 s at the line rate, 5 s per raised rate
#   scripts/bench.sh --seconds 10 --step-seconds 2
# BUILD_DIR chooses the build folder (default build/default, the "default" preset's).
set -euo pipefail
cd "$(dirname "$0")/.."

build="${BUILD_DIR:-build/default}"
bash scripts/install-deps.sh
cmake --preset default -B "$build" >/dev/null
cmake --build "$build" --target ts_endtoend_bench >&2
"$build/bench/endtoend/ts_endtoend_bench" "$@"
