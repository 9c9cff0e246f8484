#!/usr/bin/env bash
# Takes docs/screenshot.png, the window fed by the simulated device, and docs/port-dialog.png,
# the port dialog listing a stable by-id name, on a virtual X screen with a window manager
# (openbox), with settings and daily files in a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset default >/dev/null
cmake --build --preset default --target tallyscribe ts_settings_ui_tests
exe=build/default/app/tallyscribe
shots=build/default/tests/app/qt/ts_settings_ui_tests

work=$(mktemp -d)
xvfb_pid=
wm_pid=
app_pid=
stop() {
  if [ -n "$1" ]; then
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}
cleanup() {
  stop "$app_pid"
  stop "$wm_pid"
  stop "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT

# A screen larger than the window, so that its frame and its centring show. Xvfb picks a
# free display number itself and writes it to descriptor 3.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

mkdir -p "$work/data" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
export QT_QPA_PLATFORM=xcb FONTCONFIG_FILE="$PWD/tests/support/fonts/fonts.conf"
"$exe" --simulate &
app_pid=$!

# Enough lines to fill the window: 60 records of 34 bytes in today's file.
for _ in $(seq 300); do
  size=$(find "$work/data" -name '*.CSV' -printf '%s\n' 2>/dev/null | head -n 1 || true)
  [ "${size:-0}" -ge $((60 * 34)) ] && break
  kill -0 "$app_pid" 2>/dev/null || { echo "tallyscribe ended early" >&2; exit 1; }
  sleep 0.1
done
[ "${size:-0}" -ge $((60 * 34)) ] || { echo "no lines were logged" >&2; exit 1; }
sleep 0.5  # let the window paint the newest lines

mkdir -p docs
import -display "$DISPLAY" -window root docs/screenshot.png
echo "docs/screenshot.png"
# SIGTERM closes the window as Quit does.
stop "$app_pid"
app_pid=

TALLYSCRIBE_SHOT="$PWD/docs/port-dialog.png" "$shots" PortDlgShot >"$work/shot.log" 2>&1 ||
  { cat "$work/shot.log" >&2; exit 1; }
echo "docs/port-dialog.png"
