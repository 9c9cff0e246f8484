#!/usr/bin/env bash
# tallyscribe.exe's window under Wine, on a virtual X screen (Xvfb): started without arguments
# it shows the frame "TallyScribe" with its menu bar; Settings > Port and Settings > Folder
# open their dialogs; frames written into the pseudo-terminal behind COM9 become records of the
# day file; closing the frame ends the program with 0. Screenshots land in WORK-DIR.
#   window_e2e.sh WINE-RUN TALLYSCRIBE.EXE PROBE.EXE PTY-PAIR-SCRIPT WORK-DIR
# WINE-RUN is cmake/wine-run.sh with WINEPREFIX set.
set -euo pipefail
. "$(dirname "$0")/../../scripts/xvfb_wine.sh"
rerun_in_xvfb 1280x800x24 "$0" "$@"
wine_run=$1 exe=$2 probe=$3 pty_pair=$4 work=$5
com=COM9
pid=
wm_pid=

fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/stderr" ] && { echo "--- stderr:" >&2; cat "$work/stderr" >&2; }
  exit 1
}
cleanup() {
  if [ -n "$pid" ]; then
    "$wine_run" "$probe" close >/dev/null 2>&1 || true
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  "$pty_pair" stop "$work/pty" "$wine_run" "$com"
  stop_job "$wm_pid"
  # The server knows this X screen only: the next test starts a fresh one.
  "$wine_run" --stop
}
shot() { import -window root "$work/$1.png" || fail "no screenshot $1"; }

rm -rf "$work"
mkdir -p "$work/out"
trap cleanup EXIT
start_window_manager /dev/null
# Restarts Wine's server, now inside this X screen.
"$pty_pair" start "$work/pty" "$wine_run" "$com"

"$wine_run" "$exe" --version >"$work/version" 2>&1 || fail "--version failed"
[ "$(tr -d '\r' <"$work/version")" = "TallyScribe 1.2.0.0" ] || fail "--version: $(cat "$work/version")"

# The settings the window starts with: COM9 and the output folder, in the user's INI file.
ini_dir=$(wine_settings_dir "$wine_run")
mkdir -p "$ini_dir"
folder="$(wine_path "$work/out")\\"
write_settings "$ini_dir/TallyScribe.ini" "$com" "$folder"

"$wine_run" "$exe" >/dev/null 2>"$work/stderr" &
pid=$!

exe_win=$("$wine_run" winepath -w "$exe" | tr -d '\r')
"$wine_run" "$probe" frame "$exe_win" >"$work/frame" || fail "no window: $(cat "$work/frame")"
tr -d '\r' <"$work/frame" >"$work/frame.txt"
cat >"$work/frame.expected" <<'MENU'
size	1024	700
menu bar	yes
File(&F)
  Quit Application(&X)	57665
Settings(&S)
  Port(&P)...	32771
  Folder(&F)...	32772
Display(&V)
  Statusbar(&S)	59393
Help(&H)
  TallyScribe Version(&A)...	57664
MENU
diff -u "$work/frame.expected" "$work/frame.txt" || fail "frame or menu bar differs"

# Frames from the device become records of the day file, and lines of the view.
for frame in 123456789 ABCDEFGHI 12:\;\<=\>?9; do printf '%s' "$frame" >"$work/pty/device"; done
day_file() { ls "$work/out"/*.CSV 2>/dev/null | head -n 1; }
has_three_records() { local f; f=$(day_file); [ -n "$f" ] && [ "$(stat -c %s "$f")" -ge 102 ]; }
wait_for has_three_records || fail "the day file did not get three records"
tails=$(cut -c21-32 "$(day_file)" | tr -d '\r' | tr '\n' ' ')
[ "$tails" = "1,23,45,6,78 A,BC,DE,F,GH 1,2:,BC,=,>? " ] || fail "records: $tails"
sleep 1  # let the view repaint before the picture; the checks above do not depend on it
shot window

"$wine_run" "$probe" open 32771 "Selection of the serial port" >"$work/port" ||
  fail "the port dialog did not open"
grep -q $'^1000\tComboBox\t.*\tchosen=COM9\t' "$work/port" || fail "COM9 not preselected: $(cat "$work/port")"
grep -q $'^1\tButton\tOK\tenabled=1' "$work/port" || fail "OK not enabled: $(cat "$work/port")"
sleep 1; shot port-dialog
"$wine_run" "$probe" cancel "Selection of the serial port" || fail "port dialog not cancelled"

"$wine_run" "$probe" open 32772 "Configuring File Output" >"$work/folder" ||
  fail "the folder dialog did not open"
grep -qF "1002	Edit	${folder}" "$work/folder" || fail "folder not shown: $(cat "$work/folder")"
grep -qF "3	Button	Reference…" "$work/folder" || fail "no browse button: $(cat "$work/folder")"
sleep 1; shot folder-dialog
"$wine_run" "$probe" cancel "Configuring File Output" || fail "folder dialog not cancelled"

"$wine_run" "$probe" close || fail "the frame could not be closed"
rc=0
wait "$pid" || rc=$?
pid=
[ "$rc" -eq 0 ] || fail "exit code $rc after the close"
echo "window test passed: $(basename "$(day_file)")"
