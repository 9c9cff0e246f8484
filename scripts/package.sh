#!/usr/bin/env bash
# Builds the Debian package (preset "package": a Release build without tests or benchmarks,
# in build/package) and prints the .deb's path. The build's output goes to stderr.
# The preset compiles as Debian's own packages are built: -O2 with the stack protector,
# _FORTIFY_SOURCE and full RELRO (g++ 12 at -O3 warns falsely about std::string copies, and
# the build treats warnings as errors).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset package >&2
cmake --build --preset package >&2
# Only this run's package in the folder, so that the path printed is the one just made.
rm -f build/package/*.deb
cpack --preset package >&2
deb=$(find "$PWD/build/package" -maxdepth 1 -name 'tallyscribe_*.deb' -print)
[ -n "$deb" ] || { echo "tallyscribe: no package was made" >&2; exit 1; }
echo "$deb"
