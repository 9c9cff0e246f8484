#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang, AddressSanitizer) and runs each one.
#   scripts/fuzz.sh            30 seconds per target
#   scripts/fuzz.sh SECONDS    SECONDS per target
# The corpora grow in build/fuzz/corpus/<target>/ and are kept between runs; a crash leaves
# its input in build/fuzz/crashes/ and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-30}"
case "$seconds" in
  ''|*[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

build=build/fuzz
mkdir -p "$build/crashes"

# A few valid inputs to start from, written once.
seed_ini="$build/corpus/ts_fuzz_ini_text"
if [ ! -d "$seed_ini" ]; then
  mkdir -p "$seed_ini"
  printf 'TALLYSCRIBE\nFILEPATH\nCOMPORT\n/var/log/x\n[TALLYSCRIBE]\r\nCOMPORT=ttyUSB0\r\nFILEPATH=/data/\r\nCOMPATIOLDVER=1\r\n' \
    >"$seed_ini/settings"
  printf 'a\nb\nc\nv\n; comment\n[a]\nb = 1\n\n[A]\nc=2\n[b\nx=y' >"$seed_ini/sections"
  printf 'a\nb\nc\nv\n\xEF\xBB\xBF[a]\rb=1\rc=2\r' >"$seed_ini/utf8-mark-cr"
  printf 'a\nb\nc\nv\n\xFF\xFE[\0a\0]\0\r\0\n\0b\0=\0\xE9\0\r\0\n\0c\0=\0\xE5\x65' >"$seed_ini/utf16le"
fi
seed_day="$build/corpus/ts_fuzz_day_file"
if [ ! -d "$seed_day" ]; then
  mkdir -p "$seed_day"
  printf '2024/07/09,06:05:04,1,23,AF,4,56\r\n2024/07/09,06:05:04,A,BC,CD,?,78\r\n' \
    >"$seed_day/two-records"
  printf '2024/07/09,06:05:04,1,23,AF,4,56\r\n2024/07/09,06:0' >"$seed_day/torn-tail"
fi

status=0
for target in ts_fuzz_ini_text ts_fuzz_day_file; do
  echo "== $target for ${seconds} s"
  # The day file target needs room for more than the 100 records that a reload lists.
  max_len=4096
  [ "$target" = ts_fuzz_day_file ] && max_len=8192
  "$build/fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 \
    -artifact_prefix="$build/crashes/$target-" "$build/corpus/$target" 2>"$build/$target.log" ||
    { status=1; tail -n 40 "$build/$target.log" >&2; }
  grep -E '^stat::number_of_executed_units|^Done' "$build/$target.log" || true
done
exit "$status"
