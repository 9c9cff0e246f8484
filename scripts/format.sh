#!/usr/bin/env bash
# Formats the C++ sources with the repository's .clang-format.
#   scripts/format.sh          rewrites the files in place
#   scripts/format.sh --check  changes nothing; fails and names the files that differ
set -euo pipefail
cd "$(dirname "$0")/.."

mode=(-i)
if [ "${1:-}" = "--check" ]; then
  mode=(--dry-run --Werror)
fi

# The sources are the tracked ones. Without git, or outside a checkout (a source archive),
# the same set is found by name, leaving out what .gitignore keeps out of a checkout: the
# build folders at the top and .cache folders anywhere.
if command -v git >/dev/null 2>&1 && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z '*.cpp' '*.h'
else
  find . \( -path ./.git -o -path ./build -o -path './build-*' -o -name .cache \) -prune \
    -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0
fi | xargs -0 -r clang-format "${mode[@]}"
