#!/usr/bin/env bash
# Builds TallyScribe and runs every test.
#   scripts/test.sh                 the normal build (preset "default")
#   scripts/test.sh --preset asan   AddressSanitizer + UndefinedBehaviorSanitizer
#   scripts/test.sh --preset tsan   ThreadSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."

preset=default
while [ $# -gt 0 ]; do
  case "$1" in
    --preset) preset="$2"; shift 2 ;;
    *) echo "usage: scripts/test.sh [--preset default|asan|tsan]" >&2; exit 2 ;;
  esac
done

bash scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
