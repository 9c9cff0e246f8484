#!/usr/bin/env bash
# An unplugged adapter under Wine: the pseudo-terminal behind COM12 goes away while
# tallyscribe.com --headless reads it. The port must be told as lost, stay lost while the
# name answers as no serial device, and be opened again when the device comes back.
#   port_gone_e2e.sh WINE-RUN TALLYSCRIBE.COM PTY-PAIR-SCRIPT WORK-DIR
set -euo pipefail
wine_run=$1 exe=$2 pty_pair=$3 work=$4
com=COM12
pid=
socat_pid=

fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/stderr" ] && { echo "--- stderr:" >&2; cat -A "$work/stderr" >&2; }
  exit 1
}
cleanup() {
  [ -n "$pid" ] && kill -INT "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  [ -n "$socat_pid" ] && kill "$socat_pid" 2>/dev/null || true
  "$pty_pair" stop "$work/pty" "$wine_run" "$com"
}
. "$(dirname "$0")/../../scripts/xvfb_wine.sh"

rm -rf "$work"
mkdir -p "$work/out"
trap cleanup EXIT
"$pty_pair" start "$work/pty" "$wine_run" "$com"

folder=$(wine_path "$work/out")
"$wine_run" "$exe" --headless --port "$com" --folder "$folder" >"$work/stdout" 2>"$work/stderr" &
pid=$!
wait_for grep -q "^tallyscribe: logging to .* from port $com" "$work/stderr" ||
  fail "no start line naming $com"

# Unplugged: the pair ends without tidying up, as a vanished device leaves no word.
kill -KILL "$(cat "$work/pty/socat.pid")"
wait_for grep -q "^tallyscribe: port $com lost" "$work/stderr" || fail "the loss was not told"
# The logger tries the name again at every idle pass (half a second apart); a few of them
# must pass while the name answers as no serial device. Too short a wait could only hide
# the fault, never fail a sound logger.
sleep 3
# Plugged in again: a new pair behind the same links.
setsid socat pty,rawer,echo=0,link="$work/pty/port" pty,rawer,echo=0,link="$work/pty/device" \
  </dev/null >"$work/pty/socat.log" 2>&1 &
socat_pid=$!
echo "$socat_pid" >"$work/pty/socat.pid"
wait_for grep -q "^tallyscribe: now logging to .* from port $com" "$work/stderr" ||
  fail "the port was not opened again"
if grep -q "no port ($com" "$work/stderr"; then
  fail "the vanished port was told as another failure, not as lost"
fi
kill -INT "$pid"
wait "$pid" || fail "exit code $? after Ctrl+C"
pid=
grep -q "^tallyscribe: stopped: .* port lost 1 times" "$work/stderr" || fail "no stop line"
echo "unplugged port told as lost and opened again"
