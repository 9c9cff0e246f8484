#!/usr/bin/env bash
# Runs a Windows program of the mingw build under Wine:  wine-run.sh PROGRAM.exe [ARGS...]
#   wine-run.sh --init   only prepares the prefix and its server
#   wine-run.sh --stop   ends the prefix's server
# The prefix is $WINEPREFIX, else one per user under the temporary folder. It is made on
# first use (wineboot -i, about 10 s). Its server runs in the foreground and persistent
# (wineserver -f -p): tests kill processes that own pseudo-terminals, which would hang up a
# server that a wine process had started for itself.
set -euo pipefail

export WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/tallyscribe-wine-$(id -u)}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEARCH=win64
# No Mono or Gecko installer prompts during wineboot.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

find_tool() {
  local name
  for name in "$@"; do
    if [ -x "/usr/lib/wine/$name" ]; then echo "/usr/lib/wine/$name"; return; fi
    if command -v "$name" >/dev/null 2>&1; then command -v "$name"; return; fi
  done
  echo "wine-run.sh: none of $* found; run scripts/install-deps.sh" >&2
  exit 127
}
wine=$(find_tool wine64 wine)
wineserver=$(find_tool wineserver)

server_pid_file="$WINEPREFIX/.tallyscribe-wineserver.pid"
# Wine's own services, and the services they start, write their debug output where wineboot
# does: nowhere, unless TS_WINE_SERVICES_LOG names a file (a test that reads what a service
# logs through Wine's event log channel, with WINEDEBUG=+eventlog).
services_log="${TS_WINE_SERVICES_LOG:-/dev/null}"

server_running() {
  [ -f "$server_pid_file" ] && kill -0 "$(cat "$server_pid_file")" 2>/dev/null
}

prepare() {
  mkdir -p "$WINEPREFIX"
  exec 9>"$WINEPREFIX/.tallyscribe.lock"
  flock 9
  if ! server_running; then
    setsid "$wineserver" -f -p </dev/null >/dev/null 2>&1 &
    echo $! >"$server_pid_file"
    # The server keeps the registry in memory, so system.reg may not be there yet: the
    # marker says the prefix was made. Either way wineboot starts Wine's own services here,
    # with no output inherited: started by a test they would hold ctest's pipe open.
    if [ ! -f "$WINEPREFIX/.tallyscribe-booted" ]; then
      "$wine" wineboot -i </dev/null >/dev/null 2>>"$services_log" || { echo "wine-run.sh: wineboot failed" >&2; exit 1; }
      touch "$WINEPREFIX/.tallyscribe-booted"
    else
      "$wine" wineboot </dev/null >/dev/null 2>>"$services_log" || true
    fi
  fi
  flock -u 9
  exec 9>&-
}

case "${1:-}" in
  --init) prepare; exit 0 ;;
  --stop) "$wineserver" -k 2>/dev/null || true; rm -f "$server_pid_file"; exit 0 ;;
  "") echo "usage: wine-run.sh PROGRAM.exe [ARGS...] | --init | --stop" >&2; exit 2 ;;
esac
prepare
if [ -n "${TS_WINE_OUTPUT_VIA_FILE:-}" ]; then
  # Wine starts some of its own processes (the desktop, a service) when a program first needs
  # them; they inherit the program's output and live on with the server. Had they ctest's
  # pipe, ctest would wait for it until its timeout although the test was done. So the
  # program writes into files of its own, given on when it ends.
  out=$(mktemp)
  err=$(mktemp)
  trap 'rm -f "$out" "$err"' EXIT
  status=0
  "$wine" "$@" >"$out" 2>"$err" || status=$?
  cat "$out"
  cat "$err" >&2
  exit "$status"
fi
exec "$wine" "$@"
