#!/usr/bin/env bash
# Builds TallyScribe and runs it: the window where there is a display, otherwise the
# headless logger. Without a configured port it attaches the simulated device, so lines
# appear at once. Extra arguments go to tallyscribe.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
exe=build/default/app/tallyscribe

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$exe" --simulate "$@"
fi
echo "No display: running headless with the simulated device (Ctrl+C stops)." >&2
exec "$exe" --headless --simulate "$@"
