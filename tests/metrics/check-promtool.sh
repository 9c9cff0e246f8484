#!/usr/bin/env bash
# promtool (Debian's prometheus package) checks the metrics file of a running logger: the
# headless logger of build/default on its simulated device, after lines were stored.
#   tests/metrics/check-promtool.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
exe="${1:-build/default}/app/tallyscribe"
command -v promtool >/dev/null || { echo "check-promtool: promtool is missing" >&2; exit 1; }
[ -x "$exe" ] || { echo "check-promtool: $exe is not built" >&2; exit 1; }

work="$(mktemp -d)"
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/out" "$work/home"
XDG_DATA_HOME="$work/home" HOME="$work/home" "$exe" --headless --simulate \
  --folder "$work/out" --metrics "$work/tallyscribe.prom" >/dev/null 2>"$work/stderr" &
pid=$!
# The first periodic write after the start holds stored lines (within 15 s).
for _ in $(seq 1 300); do
  if grep -Eq '^tallyscribe_lines_stored_total\{[^}]*\} [1-9]' "$work/tallyscribe.prom" 2>/dev/null
  then
    break
  fi
  sleep 0.1
done
if ! grep -Eq '^tallyscribe_lines_stored_total\{[^}]*\} [1-9]' "$work/tallyscribe.prom"; then
  echo "check-promtool: no stored lines in the metrics file" >&2
  cat "$work/stderr" "$work/tallyscribe.prom" >&2 || true
  exit 1
fi
out="$(promtool check metrics <"$work/tallyscribe.prom" 2>&1)" || {
  echo "check-promtool: promtool failed: $out" >&2
  exit 1
}
if [ -n "$out" ]; then
  echo "check-promtool: promtool complains: $out" >&2
  exit 1
fi
echo "check-promtool: promtool check metrics finds nothing to complain about"
