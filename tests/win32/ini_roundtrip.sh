#!/usr/bin/env bash
# An INI file saved by the Windows build loads the same values in the Linux build, and a
# file that the Linux build then saves over it loads the same in the Windows build.
#   ini_roundtrip.sh WINE-RUN TS_INI_TOOL.EXE TS_INI_TOOL_HOST WORK-DIR
set -euo pipefail
wine_run=$1 win_tool=$2 linux_tool=$3 work=$4

rm -rf "$work"
mkdir -p "$work"
win_dir="Z:$(printf '%s' "$work" | tr / '\\')\\"
linux_dir="$work/"

step() {
  echo "+ $*"
  "$@" || { echo "FAIL: $*"; cat -A "$work/TallyScribe.ini" 2>/dev/null; exit 1; }
}
step "$wine_run" "$win_tool" write "$win_dir" COM7 'C:\Tally Scribe\Logs\' 1
step "$linux_tool" check "$linux_dir" COM7 'C:\Tally Scribe\Logs\' 1
step "$linux_tool" write "$linux_dir" COM12 'D:\Data\' 0
step "$wine_run" "$win_tool" check "$win_dir" COM12 'D:\Data\' 0
echo "INI round trip passed"
