#!/usr/bin/env bash
# The logger as a Windows service under Wine, end to end: --install-service on the
# pseudo-terminal behind COM10 into a folder whose name has a space, net start, frames become
# records of the day file, net stop, --uninstall-service. Wine keeps no event log: its
# ReportEvent writes each entry on the debug channel "eventlog", which the services' own
# output (TS_WINE_SERVICES_LOG) catches, so the status lines are read there.
#   service_e2e.sh WINE-RUN TALLYSCRIBE.COM PTY-PAIR-SCRIPT WORK-DIR
set -euo pipefail
wine_run=$1 exe=$2 pty_pair=$3 work=$4
com=COM10
service="TallyScribe $com"

fail() {
  echo "FAIL: $*" >&2
  for f in install uninstall; do
    [ -f "$work/$f" ] && { echo "--- $f:" >&2; cat "$work/$f" >&2; }
  done
  [ -f "$work/wine.log" ] && { echo "--- event log:" >&2; grep eventlog "$work/wine.log" >&2; }
  exit 1
}
cleanup() {
  "$wine_run" "$exe" --uninstall-service "$com" >/dev/null 2>&1 || true
  "$pty_pair" stop "$work/pty" "$wine_run" "$com"
  # The next test's server must not log its services here.
  "$wine_run" --stop
}
. "$(dirname "$0")/../../scripts/xvfb_wine.sh"
logged() { grep -q "trace:eventlog:ReportEventW L\"tallyscribe $com: $1" "$work/wine.log"; }

rm -rf "$work"
mkdir -p "$work/out dir"
trap cleanup EXIT
"$pty_pair" start "$work/pty" "$wine_run" "$com"  # ends the server, so the next one is fresh
WINEDEBUG=-all,+eventlog TS_WINE_SERVICES_LOG="$work/wine.log" "$wine_run" --init

folder="$(wine_path "$work/out dir")\\"
"$wine_run" "$exe" --install-service "$com" --folder "$folder" >"$work/install" 2>&1 ||
  fail "--install-service failed"
grep -q "service \"$service\" installed" "$work/install" || fail "no install message"
# The folder's closing backslash is doubled before the quote, so that it stays one argument.
"$wine_run" reg query "HKLM\\System\\CurrentControlSet\\Services\\$service" /v ImagePath \
  >"$work/imagepath" || fail "no service registered"
grep -qF -- "--service $com --folder \"${folder}\\\"" "$work/imagepath" ||
  fail "image path: $(cat "$work/imagepath")"
"$wine_run" reg query 'HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\TallyScribe' \
  /v EventMessageFile >/dev/null || fail "no event source"
"$wine_run" "$exe" --install-service "$com" >"$work/again" 2>&1 && fail "installed twice"
grep -q "installed already" "$work/again" || fail "second install: $(cat "$work/again")"

"$wine_run" net start "$service" >/dev/null || fail "net start failed"
wait_for logged "logging to .*out dir.* from port $com" || fail "no start line in the event log"
# Told to the manager beside the start line, which another thread writes.
running() { "$wine_run" sc query "$service" | grep -q RUNNING; }
wait_for running || fail "not running after its start line"

printf '123456789' >"$work/pty/device"
printf '12:;<=>?9' >"$work/pty/device"
day_file() { ls "$work/out dir"/*.CSV 2>/dev/null | head -n 1; }
has_two_records() { local f; f=$(day_file); [ -n "$f" ] && [ "$(stat -c %s "$f")" -ge 68 ]; }
wait_for has_two_records || fail "the day file did not get two records"
tails=$(cut -c21- "$(day_file)")
[ "$tails" = $'1,23,45,6,78\r\n1,2:,BC,=,>?\r' ] || fail "records: $(od -c "$(day_file)")"

# Wine's net stop returns once the stop is asked for, not when it is done.
"$wine_run" net stop "$service" >/dev/null || fail "net stop failed"
wait_for logged "stopped: 2 lines stored, 0 frames not stored" || fail "no summary in the event log"
stopped() { "$wine_run" sc query "$service" | grep -q STOPPED; }
wait_for stopped || fail "not stopped"

"$wine_run" "$exe" --uninstall-service "$com" >"$work/uninstall" 2>&1 || fail "uninstall failed"
grep -q "service \"$service\" removed" "$work/uninstall" || fail "no removal message"
"$wine_run" sc query "$service" >/dev/null 2>&1 && fail "the service is still there"
"$wine_run" reg query 'HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\TallyScribe' \
  >/dev/null 2>&1 && fail "the event source is still there"
"$wine_run" "$exe" --uninstall-service "$com" >"$work/again" 2>&1 && fail "removed twice"
grep -q "no service \"$service\" is installed" "$work/again" || fail "second removal: $(cat "$work/again")"
echo "service run passed: $(basename "$(day_file)")"
