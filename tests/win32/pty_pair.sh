#!/usr/bin/env bash
# A pseudo-terminal pair behind a Windows COM name, for tests under Wine.
#   pty_pair.sh start DIR WINE-RUN COMn   DIR/port is the port side, COMn points at it;
#                                         DIR/device is the device side, for writing frames
#   pty_pair.sh stop  DIR WINE-RUN COMn
# WINE-RUN is cmake/wine-run.sh with WINEPREFIX set. socat joins two pseudo-terminals, so
# both sides are plain terminal files that Wine can open by path (Z:\...). It runs detached
# with no inherited output, so ctest does not wait on it. The port is also registered with
# Wine (HKLM\Software\Wine\Ports), whose device manager then lists it under
# HARDWARE\DEVICEMAP\SERIALCOMM once the server has been restarted.
set -euo pipefail
action=$1 dir=$2 wine_run=$3 com=$4
prefix=${WINEPREFIX:?WINEPREFIX must be set}
ports_key='HKLM\Software\Wine\Ports'
link="$prefix/dosdevices/$(echo "$com" | tr '[:upper:]' '[:lower:]')"

stop() {
  if [ -f "$dir/socat.pid" ]; then
    kill "$(cat "$dir/socat.pid")" 2>/dev/null || true
    rm -f "$dir/socat.pid"
  fi
  rm -f "$link" "$dir/port" "$dir/device"
}

case "$action" in
  start)
    stop
    mkdir -p "$dir" "$prefix/dosdevices"
    setsid socat pty,rawer,echo=0,link="$dir/port" pty,rawer,echo=0,link="$dir/device" \
      </dev/null >"$dir/socat.log" 2>&1 &
    echo $! >"$dir/socat.pid"
    for _ in $(seq 100); do
      [ -e "$dir/port" ] && [ -e "$dir/device" ] && break
      sleep 0.1
    done
    [ -e "$dir/port" ] && [ -e "$dir/device" ] || { echo "socat did not start" >&2; exit 1; }
    ln -sfn "$dir/port" "$link"
    "$wine_run" reg add "$ports_key" /v "$com" /d "$dir/port" /f >/dev/null
    "$wine_run" --stop
    ;;
  stop)
    stop
    "$wine_run" reg delete "$ports_key" /v "$com" /f >/dev/null 2>&1 || true
    ;;
  *) echo "usage: pty_pair.sh start|stop DIR WINE-RUN COMn" >&2; exit 2 ;;
esac
