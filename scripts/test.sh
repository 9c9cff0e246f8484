#!/usr/bin/env bash
# Builds TallyScribe and runs its tests.
#   scripts/test.sh                 every test: the Linux build, then the Windows build under Wine
#   scripts/test.sh --preset default  the Linux build only (the quick one while developing)
#   scripts/test.sh --preset asan   AddressSanitizer + UndefinedBehaviorSanitizer
#   scripts/test.sh --preset tsan   ThreadSanitizer
#   scripts/test.sh --preset mingw  the Windows build (mingw-w64), its tests under Wine
set -euo pipefail
cd "$(dirname "$0")/.."

preset=
while [ $# -gt 0 ]; do
  case "$1" in
    --preset) preset="$2"; shift 2 ;;
    *) echo "usage: scripts/test.sh [--preset default|asan|tsan|mingw]" >&2; exit 2 ;;
  esac
done

if [ -z "$preset" ]; then
  bash scripts/test.sh --preset default
  exec bash scripts/test.sh --preset mingw
fi

bash scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
if [ "$preset" = mingw ]; then
  # Wine's prefix lives in the build folder; its server is made once (about 10 s) and
  # ended after the tests.
  export WINEPREFIX="$PWD/build/mingw/wine"
  trap 'cmake/wine-run.sh --stop' EXIT
  cmake/wine-run.sh --init
fi
ctest --preset "$preset"
