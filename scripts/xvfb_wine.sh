# Sourced by the scripts and tests that show a window on a virtual X screen or run a program of
# the mingw build under Wine, not run by itself. It sources wait_for.sh. The functions set no
# traps: each caller's cleanup undoes what it set up (stop_job, wine_remove_com).
# shellcheck shell=bash disable=SC2034  # xvfb_pid and wm_pid are the caller's

. "$(dirname "${BASH_SOURCE[0]}")/wait_for.sh"

# stop_job PID: ends a job that this script started in the background and waits for it;
# nothing for an empty PID.
stop_job() {
  [ -n "${1:-}" ] || return 0
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# in_xvfb: true inside the virtual X screen that rerun_in_xvfb made.
in_xvfb() {
  [ -n "${TS_IN_XVFB:-}" ]
}

# rerun_in_xvfb SCREEN SCRIPT [ARGS...]: outside, runs SCRIPT with ARGS again inside a new
# virtual X screen and does not return; inside it, returns at once. xvfb-run picks a free
# display number; SCREEN is the screen's size and depth, with any further server options
# ("1280x800x24 -nolisten tcp").
rerun_in_xvfb() {
  in_xvfb && return 0
  local screen=$1
  shift
  command -v xvfb-run >/dev/null || { echo "xvfb-run missing: run scripts/install-deps.sh" >&2; exit 1; }
  TS_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 $screen" "$@"
}

# start_xvfb SCREEN DIR: a virtual X screen in this shell, on a display number that Xvfb picks
# and writes into DIR/display; exports DISPLAY and sets xvfb_pid. Exits when it does not start.
start_xvfb() {
  local screen=$1 dir=$2
  # shellcheck disable=SC2086  # SCREEN is the size and depth, then any further options
  Xvfb -displayfd 3 -screen 0 $screen -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
  xvfb_pid=$!
  wait_for test -s "$dir/display" || { echo "Xvfb did not start" >&2; cat "$dir/xvfb.log" >&2; exit 1; }
  DISPLAY=":$(cat "$dir/display")"
  export DISPLAY
}

# start_window_manager LOG: openbox on $DISPLAY, so that windows get title bars as on a
# desktop; sets wm_pid (empty without openbox). Returns once openbox manages the screen, or
# after wait_for's time: nothing checked depends on it, only the pictures.
start_window_manager() {
  wm_pid=
  command -v openbox >/dev/null || return 0
  openbox --sm-disable >"$1" 2>&1 &
  wm_pid=$!
  wait_for sh -c "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'" || true
}

# write_settings FILE PORT FOLDER: the program's settings file as its settings dialogs leave
# it, with the day files named YYYYMMDD.CSV.
write_settings() {
  printf '[TALLYSCRIBE]\r\nCOMPORT=%s\r\nFILEPATH=%s\r\nCOMPATIOLDVER=0\r\n' "$2" "$3" >"$1"
}

# wine_start_server WINE_RUN: makes $WINEPREFIX if it is new and starts its server, outside any
# X screen: under Xvfb a first boot can take minutes, without a display it takes seconds.
# WINE_RUN is cmake/wine-run.sh.
wine_start_server() {
  (unset DISPLAY; "$1" --init)
}

# wine_prepare_prefix WINE_RUN: as wine_start_server, then ends the server, so that the next
# Wine program starts one inside the caller's X screen.
wine_prepare_prefix() {
  wine_start_server "$1" && "$1" --stop
}

# wine_path PATH: the Windows name of a Linux path, on Wine's drive Z:.
wine_path() {
  printf 'Z:%s' "$1" | tr / '\\'
}

# wine_settings_dir WINE_RUN: where the program keeps its settings file in $WINEPREFIX (the
# user's %LOCALAPPDATA%\TallyScribe), as a Linux path.
wine_settings_dir() {
  local appdata
  appdata=$("$1" cmd /c echo %LOCALAPPDATA% | tr -d '\r')
  "$1" winepath -u "$appdata\\TallyScribe" | tr -d '\r'
}

# wine_com_link COMn: the link in $WINEPREFIX's dosdevices that Wine opens for COMn.
wine_com_link() {
  printf '%s/dosdevices/%s' "${WINEPREFIX:?WINEPREFIX must be set}" "$(echo "$1" | tr '[:upper:]' '[:lower:]')"
}

# wine_not_console COMn: false, with a word on stderr, for COM1: under Wine that is the kernel
# console, which no script maps, removes or opens.
wine_not_console() {
  if [ "$(echo "$1" | tr '[:lower:]' '[:upper:]')" = COM1 ]; then
    echo "COM1 is the kernel console under Wine: left alone" >&2
    return 1
  fi
}

# wine_add_com WINE_RUN COMn DEVICE: COMn in $WINEPREFIX is the Linux terminal DEVICE: its
# dosdevices link, and an entry in HKLM\Software\Wine\Ports, from which Wine's device manager
# lists it under HARDWARE\DEVICEMAP\SERIALCOMM once the server has been restarted (it is ended
# here). Never COM1 (wine_not_console).
wine_add_com() {
  local wine_run=$1 com=$2 device=$3
  wine_not_console "$com" || return 1
  mkdir -p "$WINEPREFIX/dosdevices"
  ln -sfn "$device" "$(wine_com_link "$com")"
  "$wine_run" reg add 'HKLM\Software\Wine\Ports' /v "$com" /d "$device" /f >/dev/null
  "$wine_run" --stop
}

# wine_remove_com WINE_RUN COMn: undoes wine_add_com, also after a part of it.
wine_remove_com() {
  wine_not_console "$2" || return 1
  rm -f "$(wine_com_link "$2")"
  "$1" reg delete 'HKLM\Software\Wine\Ports' /v "$2" /f >/dev/null 2>&1 || true
}
