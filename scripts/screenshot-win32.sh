#!/usr/bin/env bash
# Takes the Windows window's pictures in docs/: tallyscribe.exe of the mingw build under Wine,
# on a virtual X screen with a window manager (openbox), in a Wine prefix of its own
# (build/mingw/wine-shots) whose user is "lab", so that the folders shown are a lab machine's:
#   docs/win32-first-start.png     the first start: no port chosen yet
#   docs/win32-window.png          logging into C:\Users\lab\Documents\TallyScribe\ from COM12
#   docs/win32-store-failure.png   the same after the output folder was taken away
#   docs/win32-port-dialog.png     Settings > Port
#   docs/win32-folder-dialog.png   Settings > Folder
# COM12 is the simulated device's pseudo-terminal (tallyscribe-sim). No other Wine program may
# use that prefix meanwhile: its server is restarted inside the X screen and stopped at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
export WINEPREFIX=$root/build/mingw/wine-shots USER=lab LOGNAME=lab
wine_run=$root/cmake/wine-run.sh
. scripts/xvfb_wine.sh

if ! in_xvfb; then
  bash scripts/install-deps.sh
  cmake --preset default >/dev/null
  cmake --build --preset default --target tallyscribe-sim
  cmake --preset mingw >/dev/null
  cmake --build --preset mingw --target tallyscribe ts_window_probe
  # A new prefix is made outside the X screen: under Xvfb its first boot can take minutes.
  wine_prepare_prefix "$wine_run"
fi
# The screen of the Linux pictures; openbox draws the title bars, as a desktop would.
rerun_in_xvfb "1280x800x24 -nolisten tcp" "$0" "$@"

exe=$root/build/mingw/app/tallyscribe.exe
probe=$root/build/mingw/tests/win32/ts_window_probe.exe
sim=$root/build/default/tools/tallyscribe-sim
docs=$root/docs
com=COM12
com_link=$(wine_com_link "$com")
work=$(mktemp -d)
wm_pid=
app_pid=
sim_pid=
close_window() {
  [ -n "$app_pid" ] || return 0
  "$wine_run" "$probe" close >/dev/null 2>&1 || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=
}
cleanup() {
  close_window
  stop_job "$app_pid"
  stop_job "$sim_pid"
  wine_remove_com "$wine_run" "$com"
  "$wine_run" --stop
  stop_job "$wm_pid"
  rm -rf "$work"
}
trap cleanup EXIT
shot() {
  sleep 1  # the window manager frames it and the window paints; only the picture depends on it
  import -window root "$docs/$1"
  echo "docs/$1"
}

start_window_manager "$work/openbox.log"
# The device behind COM12, listed as a port.
"$sim" --rate 20 --link "$com_link" >"$work/sim.log" 2>&1 &
sim_pid=$!
wait_for test -e "$com_link" || { echo "the simulated device did not start" >&2; exit 1; }
wine_add_com "$wine_run" "$com" "$(readlink "$com_link")"

profile=$("$wine_run" cmd /c echo %USERPROFILE% | tr -d '\r')
ini_dir=$(wine_settings_dir "$wine_run")
folder="$profile\\Documents\\TallyScribe\\"
folder_unix=$("$wine_run" winepath -u "$folder" | tr -d '\r')
case "$folder" in
  C:\\users\\lab\\*) ;;
  *) echo "screenshot-win32.sh: the prefix's user folder is $profile, not C:\\users\\lab" >&2; exit 1 ;;
esac

exe_win=$("$wine_run" winepath -w "$exe" | tr -d '\r')
start_window() {
  "$wine_run" "$exe" >/dev/null 2>"$work/stderr" &
  app_pid=$!
  "$wine_run" "$probe" frame "$exe_win" >/dev/null || { echo "the window did not open" >&2; exit 1; }
}

# The first start: no settings file yet, so no port; the data folder is the default one.
rm -rf "$ini_dir" "$folder_unix" "${folder_unix%/}.moved"
start_window
shot win32-first-start.png
close_window

# COM12 and a folder in the user's documents, as Settings > Port and > Folder keep them.
mkdir -p "$ini_dir" "$folder_unix"
write_settings "$ini_dir/TallyScribe.ini" "$com" "$folder"
start_window
full() {
  local size
  size=$(find "$folder_unix" -name '*.CSV' -printf '%s\n' 2>/dev/null | head -n 1 || true)
  [ "${size:-0}" -ge $((60 * 34)) ]
}
wait_for full || { echo "no lines were logged" >&2; exit 1; }
shot win32-window.png

"$wine_run" "$probe" open 32771 "Selection of the serial port" >/dev/null ||
  { echo "the port dialog did not open" >&2; exit 1; }
shot win32-port-dialog.png
"$wine_run" "$probe" cancel "Selection of the serial port"
"$wine_run" "$probe" open 32772 "Configuring File Output" >/dev/null ||
  { echo "the folder dialog did not open" >&2; exit 1; }
shot win32-folder-dialog.png
"$wine_run" "$probe" cancel "Configuring File Output"

# The folder goes (a USB disk pulled, a share gone) while frames arrive.
mv "${folder_unix%/}" "${folder_unix%/}.moved"
sleep 1  # frames keep coming; each tries the folder again
shot win32-store-failure.png
close_window
rm -rf "${folder_unix%/}.moved"
