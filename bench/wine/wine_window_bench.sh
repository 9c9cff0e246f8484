#!/usr/bin/env bash
# tallyscribe.exe's window under Wine on a virtual X screen, fed at the device's line rate by
# ts_wine_window_bench through the pseudo-terminal behind COM9. Prints that program's Markdown
# report; exits non-zero when a frame is lost or the run fails.
#   wine_window_bench.sh TALLYSCRIBE.EXE TS_WINE_WINDOW_BENCH WINEPREFIX [SECONDS [ARGS...]]
# ARGS go to the program: tallyscribe.com --headless gives the logger without a window, under
# the same Wine, for comparison.
# The prefix is made on first use. Its server is restarted at the start (inside this X screen)
# and stopped at the end, so no other Wine program may use that prefix meanwhile.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
wine_run=$root/cmake/wine-run.sh
. "$root/scripts/xvfb_wine.sh"
export WINEPREFIX=$3
# A new prefix is made outside the X screen: under Xvfb its first boot did not end within
# five minutes (wine.inf's setup stayed running), without a display it takes seconds.
in_xvfb || wine_prepare_prefix "$wine_run"
# The screen of the Linux window's benchmark, and no window manager either.
rerun_in_xvfb "1280x1024x24 -nolisten tcp" "$0" "$@"
exe=$(realpath "$1") feeder=$2
seconds=${4:-60}
shift $(($# < 4 ? $# : 4))
program=$(basename "$exe")
pty_pair=$root/tests/win32/pty_pair.sh
com=COM9
pid=
work=$(mktemp -d /tmp/ts-winebench-XXXXXX)

cleanup() {
  stop_job "$pid"
  "$pty_pair" stop "$work/pty" "$wine_run" "$com" || true
  "$wine_run" --stop
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/out" "$WINEPREFIX"

# Restarts Wine's server, now inside this X screen.
"$pty_pair" start "$work/pty" "$wine_run" "$com"

# The settings the window starts with: COM9 and the output folder, in the user's INI file.
ini_dir=$(wine_settings_dir "$wine_run")
mkdir -p "$ini_dir"
write_settings "$ini_dir/TallyScribe.ini" "$com" "$(wine_path "$work/out")\\"

# wine-run.sh execs Wine, whose loader becomes the Windows process: the job's pid is the exe's.
"$wine_run" "$exe" "$@" >/dev/null 2>"$work/stderr" &
pid=$!

comm_of() { cat "/proc/$1/comm" 2>/dev/null || true; }
for _ in $(seq 100); do
  grep -qiF "$program" "/proc/$pid/cmdline" 2>/dev/null && break
  sleep 0.1
done
grep -qiF "$program" "/proc/$pid/cmdline" 2>/dev/null ||
  { echo "wine_window_bench: pid $pid is not $program" >&2; exit 1; }
server=$(cat "$WINEPREFIX/.tallyscribe-wineserver.pid")
case "$(comm_of "$server")" in
  wineserver*) ;;
  *) echo "wine_window_bench: pid $server is $(comm_of "$server"), not wineserver" >&2; exit 1 ;;
esac

# Wine's own services of this prefix (the desktop's explorer.exe, services.exe, ...): found by
# the prefix in their environment, and reported apart.
others=()
for dir in /proc/[0-9]*; do
  p=${dir#/proc/}
  [ "$p" = "$pid" ] || [ "$p" = "$server" ] && continue
  { tr '\0' '\n' <"$dir/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
  name=$({ tr '\0' '\n' <"$dir/cmdline"; } 2>/dev/null | head -n 1 | sed 's/.*[\\/]//')
  case "$name" in *.exe | *.EXE) others+=(--process "$name (pid $p)=$p") ;; esac
done

"$feeder" --device "$work/pty/device" --folder "$work/out" --seconds "$seconds" \
  --note "Wine $("$wine_run" --version 2>/dev/null | tr -d '\r'), Xvfb 1280x1024x24 without a window manager, port $com behind a socat pseudo-terminal pair" \
  --process "$program=$pid" --process "wineserver=$server" "${others[@]}"
