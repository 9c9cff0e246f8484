#!/usr/bin/env bash
# tallyscribe.com (the console twin) --headless under Wine, end to end: frames written into the pseudo-terminal
# behind COM7 must become the exact records of the day file in a Windows folder (Z:\...),
# the lines on stdout, and Ctrl+C must close the logger cleanly.
#   headless_e2e.sh WINE-RUN TALLYSCRIBE.EXE PTY-PAIR-SCRIPT WORK-DIR
# WINE-RUN is cmake/wine-run.sh with WINEPREFIX set.
set -euo pipefail
wine_run=$1 exe=$2 pty_pair=$3 work=$4
com=COM7
pid=

fail() {
  echo "FAIL: $*" >&2
  for f in stdout stderr; do
    [ -f "$work/$f" ] && { echo "--- $f:" >&2; cat -A "$work/$f" >&2; }
  done
  exit 1
}
cleanup() {
  [ -n "$pid" ] && kill -INT "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  "$pty_pair" stop "$work/pty" "$wine_run" "$com"
}
. "$(dirname "$0")/../../scripts/xvfb_wine.sh"

rm -rf "$work"
mkdir -p "$work/out"
trap cleanup EXIT
"$pty_pair" start "$work/pty" "$wine_run" "$com"

"$wine_run" "$exe" --list-ports >"$work/ports" || fail "--list-ports failed"
grep -q "^$com"$'\t' "$work/ports" || fail "$com not listed: $(cat "$work/ports")"

folder=$(wine_path "$work/out")
"$wine_run" "$exe" --headless --port "$com" --folder "$folder" >"$work/stdout" 2>"$work/stderr" &
pid=$!
wait_for grep -q "^tallyscribe: logging to .* from port $com" "$work/stderr" ||
  fail "no start line naming $com"

# Bytes 3 and 4 of a frame from ':' to '?' become 'A' to 'F'; byte 8 is dropped.
printf '123456789' >"$work/pty/device"
printf '12:;<=>?9' >"$work/pty/device"
expected=$'1,23,45,6,78\r\n1,2:,BC,=,>?\r\n'

day_file() { ls "$work/out"/*.CSV 2>/dev/null | head -n 1; }
has_two_records() { local f; f=$(day_file); [ -n "$f" ] && [ "$(stat -c %s "$f")" -ge 68 ]; }
wait_for has_two_records || fail "the day file did not get two records"
file=$(day_file)
[ "$(stat -c %s "$file")" -eq 68 ] || fail "day file of $(stat -c %s "$file") bytes"

# Each record: "YYYY/MM/DD,hh:mm:ss," stamp, the frame's columns, CR LF; named by its date.
stamp_re='^[0-9]{4}/[0-9]{2}/[0-9]{2},[0-9]{2}:[0-9]{2}:[0-9]{2},$'
records=$(cat "$file"; echo x)
records=${records%x}
tails=
for n in 0 1; do
  record=${records:$((n * 34)):34}
  [[ ${record:0:20} =~ $stamp_re ]] || fail "record $n stamp: ${record:0:20}"
  date=${record:0:10}
  [ "$(basename "$file")" = "${date//\//}.CSV" ] || fail "$(basename "$file") for a line of $date"
  tails+=${record:20}
done
[ "$tails" = "$expected" ] || fail "records: $(printf '%s' "$tails" | od -c)"

wait_for test "$(wc -l <"$work/stdout")" -ge 2 || fail "lines missing on stdout"
[ "$(cut -c21- "$work/stdout")" = $'1,23,45,6,78\n1,2:,BC,=,>?' ] || fail "stdout lines differ"

# Ctrl+C closes the document and ends the program with 0.
kill -INT "$pid"
rc=0
wait "$pid" || rc=$?
pid=
[ "$rc" -eq 0 ] || fail "exit code $rc after Ctrl+C"
grep -q '^tallyscribe: stopped' "$work/stderr" || fail "no stop line"

# No MQTT library for this build: forwarding is refused at the start, in words, before any
# logging.
rc=0
timeout 120 "$wine_run" "$exe" --headless --port "$com" --folder "$folder" \
  --mqtt mqtt://127.0.0.1:1883 >"$work/stdout" 2>"$work/stderr" || rc=$?
[ "$rc" -ne 0 ] && [ "$rc" -ne 124 ] || fail "--mqtt not refused (exit code $rc)"
grep -q "not available in the Windows build" "$work/stderr" || fail "no reason for refusing --mqtt"
echo "end-to-end run passed: $(basename "$file")"
