#!/usr/bin/env bash
# Builds TallyScribe and runs it: the window where there is a display, otherwise the
# headless logger, which is then built alone, without Qt, in build/headless/. Without a
# configured port it attaches the simulated device, so lines appear at once. Extra arguments
# go to tallyscribe.
# The terminal shows one line per step; apt's and the compiler's output go to build/run.log,
# and a step that fails prints its own in full. TALLYSCRIBE_EXTRA_PACKAGES (names apart by
# spaces) are installed as well.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  window=1 preset=run what="the program with its window"
else
  window=0 preset=headless what="the headless logger (no display, so no window)"
fi
exe=build/$preset/app/tallyscribe

mkdir -p build
log=$PWD/build/run.log
: >"$log"
say() { echo "run.sh: $*" >&2; }
say "the output of each step goes to $log"

# Runs one step with its output at the end of the log; when it fails, that output is shown.
step() {
  local from rc=0
  from=$(($(stat -c %s "$log") + 1))
  "$@" >>"$log" 2>&1 </dev/null || rc=$?
  if [ $rc -ne 0 ]; then
    say "failed ($*); its output:"
    tail -c "+$from" "$log" >&2
    exit $rc
  fi
}

# Only what the program needs: the tests, benchmarks and the Windows build are test.sh's and
# bench.sh's to install and build.
if [ $window = 1 ]; then
  bash scripts/install-deps.sh --run --log "$log"
else
  bash scripts/install-deps.sh --headless --log "$log"
fi
say "building $what in build/$preset/ ..."
step cmake --preset "$preset"
step cmake --build --preset "$preset" --target tallyscribe

# Without a stored port (or --port), the simulated device feeds the logger.
ini="${XDG_DATA_HOME:-$HOME/.local/share}/TallyScribe/TallyScribe.ini"
source=(--simulate)
if grep -qiE '^[[:space:]]*comport[[:space:]]*=[[:space:]]*[^[:space:]]' "$ini" 2>/dev/null; then
  source=()
fi
for arg in "$@"; do
  case "$arg" in --port|--simulate) source=() ;; esac
done
simulated=0
if [ ${#source[@]} -gt 0 ] || [[ " $* " == *" --simulate "* ]]; then
  simulated=1
fi

if [ $window = 1 ]; then
  say "starting the window ..."
  exec "$exe" "${source[@]}" "$@"
fi

# Passes the logger's status lines on; after the first one, which names the folder of the day
# files, says in a few lines what the newcomer is looking at.
explain() {
  trap '' INT TERM HUP  # the logger's last status line comes after the stop
  local line folder= first=1
  while IFS= read -r line || [ -n "$line" ]; do
    printf '%s\n' "$line"
    [ $first = 1 ] || continue
    first=0
    case "$line" in "tallyscribe: logging to "*) ;; *) continue ;; esac
    folder=${line#tallyscribe: logging to }
    folder=${folder% from port *}
    folder=${folder% no port (*}
    {
      echo
      echo "  The logger runs. Each line it prints is stored in a file per day, named after"
      echo "  its date, in $folder"
      if [ $simulated = 1 ]; then
        echo "  The lines come from the built-in simulated device, not from hardware. To log a"
        echo "  real port, stop it and run: bash scripts/run.sh --port ttyUSB0"
        echo "  ($exe --list-ports lists the ports.)"
      fi
      echo "  Ctrl+C stops it."
      echo
    }
  done
  [ -z "$folder" ] || say "the day files are in $folder"
}

say "starting the logger ..."
# Stdout goes straight on (fd 3); only stderr passes the filter, which the shell waits for, so
# its last lines come before the prompt.
set +e
{ "$exe" --headless "${source[@]}" "$@" 2>&1 >&3 3>&- | explain >&2; } 3>&1
exit "${PIPESTATUS[0]}"
