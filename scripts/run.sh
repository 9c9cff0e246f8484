#!/usr/bin/env bash
# Builds TallyScribe and runs it: the window where there is a display, otherwise the
# headless logger. Without a configured port it attaches the simulated device, so lines
# appear at once. Extra arguments go to tallyscribe.
set -euo pipefail
cd "$(dirname "$0")/.."

# Only what the program needs: the tests, benchmarks and the Windows build are test.sh's and
# bench.sh's to install and build.
bash scripts/install-deps.sh --run
cmake --preset run >/dev/null
cmake --build --preset run --target tallyscribe >&2  # stdout carries only the stored lines
exe=build/run/app/tallyscribe

# Without a stored port (or --port), the simulated device feeds the logger.
ini="${XDG_DATA_HOME:-$HOME/.local/share}/TallyScribe/TallyScribe.ini"
source=(--simulate)
if grep -qiE '^[[:space:]]*comport[[:space:]]*=[[:space:]]*[^[:space:]]' "$ini" 2>/dev/null; then
  source=()
fi
for arg in "$@"; do
  case "$arg" in --port|--simulate) source=() ;; esac
done

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$exe" "${source[@]}" "$@"
fi
echo "No display: running headless (Ctrl+C stops)." >&2
exec "$exe" --headless "${source[@]}" "$@"
