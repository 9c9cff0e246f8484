#!/usr/bin/env bash
# Takes the Linux window's pictures in docs/ on a virtual X screen with a window manager
# (openbox). It runs in a mount namespace of its own, so that the pictures show a lab
# machine's folders and not this one's: /home is an empty tmpfs there with the user's home
# /home/lab, and the simulated device is reached through a stable by-id name (an overlay on
# /dev adds /dev/serial/by-id/; nothing outside the namespace sees either).
#   docs/first-start.png    the first start: no port chosen yet
#   docs/screenshot.png     logging into /home/lab/TallyScribe/ from the by-id port
#   docs/store-failure.png  the same after the output folder was taken away
#   docs/port-dialog.png    the port dialog listing a stable by-id name
# Run as root (the namespace's mounts need it). scripts/screenshot-win32.sh takes the Windows
# window's pictures.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${TS_SHOT_NAMESPACE:-}" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target tallyscribe tallyscribe-sim ts_settings_ui_tests
  if [ "$(id -u)" -ne 0 ]; then
    echo "screenshot.sh: run as root: it mounts /home and /dev in a namespace of its own" >&2
    exit 1
  fi
  TS_SHOT_NAMESPACE=1 exec unshare --mount --propagation private "$0" "$@"
fi

exe=$PWD/build/default/app/tallyscribe
sim=$PWD/build/default/tools/tallyscribe-sim
shots=$PWD/build/default/tests/app/qt/ts_settings_ui_tests
docs=$PWD/docs
by_id=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K0XYZ-if00-port0
folder=/home/lab/TallyScribe

work=$(mktemp -d)
xvfb_pid=
wm_pid=
app_pid=
sim_pid=
cleanup() {
  stop_job "$app_pid"
  stop_job "$sim_pid"
  stop_job "$wm_pid"
  stop_job "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT
. scripts/xvfb_wine.sh

# The lab machine: an empty home, and /dev with the by-id folder that udev would make. The
# terminals' and shared memory's own mounts are moved onto the overlay.
mount -t tmpfs -o mode=755 tmpfs /home
mkdir -p /home/lab
mkdir -p "$work/dev-upper" "$work/dev-work"
submounts=()
for sub in pts shm mqueue; do
  if mountpoint -q "/dev/$sub"; then
    mkdir -p "$work/keep-$sub"
    mount --rbind "/dev/$sub" "$work/keep-$sub"
    submounts+=("$sub")
  fi
done
mount -t overlay overlay -o "lowerdir=/dev,upperdir=$work/dev-upper,workdir=$work/dev-work" /dev
for sub in "${submounts[@]}"; do
  mount --move "$work/keep-$sub" "/dev/$sub"
done
mkdir -p "$(dirname "$by_id")"

mkdir -p "$work/runtime"
chmod 700 "$work/runtime"
export HOME=/home/lab XDG_RUNTIME_DIR="$work/runtime"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
export QT_QPA_PLATFORM=xcb FONTCONFIG_FILE="$PWD/tests/support/fonts/fonts.conf"

# A screen larger than the window, so that its frame and its centring show.
start_xvfb 1280x800x24 "$work"
start_window_manager "$work/openbox.log"

window_shown() { xwininfo -root -tree 2>/dev/null | grep -q '"TallyScribe"'; }
shot() {
  sleep 1  # the window manager frames it and the window paints; only the picture depends on it
  import -display "$DISPLAY" -window root "$docs/$1"
  echo "docs/$1"
}

# The first start: no settings file yet, so no port; the data folder is the default one.
"$exe" &
app_pid=$!
wait_for window_shown || { echo "the window did not open" >&2; exit 1; }
wait_for test -d /home/lab/.local/share/TallyScribe || true
shot first-start.png
stop_job "$app_pid"  # SIGTERM closes the window as Quit does
app_pid=

# The by-id port and a folder of the lab's own, as Settings > Port and > Folder keep them.
mkdir -p "$folder" /home/lab/.local/share/TallyScribe
write_settings /home/lab/.local/share/TallyScribe/TallyScribe.ini "$by_id" "$folder/"
"$sim" --link "$by_id" >"$work/sim.log" 2>&1 &
sim_pid=$!
wait_for test -e "$by_id" || { echo "the simulated device did not start" >&2; exit 1; }
"$exe" &
app_pid=$!
# Enough lines to fill the window: 60 records of 34 bytes in today's file.
full() {
  local size
  size=$(find "$folder" -name '*.CSV' -printf '%s\n' 2>/dev/null | head -n 1 || true)
  [ "${size:-0}" -ge $((60 * 34)) ]
}
wait_for full || { echo "no lines were logged" >&2; exit 1; }
shot screenshot.png

# The folder goes (a USB disk pulled, a share gone) while frames arrive.
mv "$folder" "$folder.moved"
sleep 1  # frames arrive ten times a second; each tries the folder again
shot store-failure.png
stop_job "$app_pid"
app_pid=
stop_job "$sim_pid"
sim_pid=

TALLYSCRIBE_SHOT="$docs/port-dialog.png" "$shots" PortDlgShot >"$work/shot.log" 2>&1 ||
  { cat "$work/shot.log" >&2; exit 1; }
echo "docs/port-dialog.png"
