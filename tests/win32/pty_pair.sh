#!/usr/bin/env bash
# A pseudo-terminal pair behind a Windows COM name, for tests under Wine.
#   pty_pair.sh start DIR WINE-RUN COMn   DIR/port is the port side, COMn points at it;
#                                         DIR/device is the device side, for writing frames
#   pty_pair.sh stop  DIR WINE-RUN COMn
# WINE-RUN is cmake/wine-run.sh with WINEPREFIX set. socat joins two pseudo-terminals, so
# both sides are plain terminal files that Wine can open by path (Z:\...). It runs detached
# with no inherited output, so ctest does not wait on it. The port is also registered with
# Wine (wine_add_com), whose device manager then lists it.
set -euo pipefail
action=$1 dir=$2 wine_run=$3 com=$4
: "${WINEPREFIX:?WINEPREFIX must be set}"
. "$(dirname "$0")/../../scripts/xvfb_wine.sh"
wine_not_console "$com"

stop() {
  if [ -f "$dir/socat.pid" ]; then
    kill "$(cat "$dir/socat.pid")" 2>/dev/null || true
    rm -f "$dir/socat.pid"
  fi
  rm -f "$(wine_com_link "$com")" "$dir/port" "$dir/device"
}

case "$action" in
  start)
    stop
    mkdir -p "$dir"
    setsid socat pty,rawer,echo=0,link="$dir/port" pty,rawer,echo=0,link="$dir/device" \
      </dev/null >"$dir/socat.log" 2>&1 &
    echo $! >"$dir/socat.pid"
    wait_for test -e "$dir/port" -a -e "$dir/device" || { echo "socat did not start" >&2; exit 1; }
    wine_add_com "$wine_run" "$com" "$dir/port"
    ;;
  stop)
    stop
    wine_remove_com "$wine_run" "$com"
    ;;
  *) echo "usage: pty_pair.sh start|stop DIR WINE-RUN COMn" >&2; exit 2 ;;
esac
