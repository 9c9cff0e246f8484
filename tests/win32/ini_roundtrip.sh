#!/usr/bin/env bash
# An INI file saved by the Windows build loads the same values in the Linux build, and a
# file that the Linux build then saves over it loads the same in the Windows build.
#   ini_roundtrip.sh WINE-RUN TS_INI_TOOL.EXE TS_INI_TOOL_HOST WORK-DIR
set -euo pipefail
wine_run=$1 win_tool=$2 linux_tool=$3 work=$4
. "$(dirname "$0")/../../scripts/xvfb_wine.sh"

rm -rf "$work"
mkdir -p "$work"
win_dir="$(wine_path "$work")\\"
linux_dir="$work/"

step() {
  echo "+ $*"
  "$@" || { echo "FAIL: $*"; cat -A "$work/TallyScribe.ini" 2>/dev/null; exit 1; }
}
step "$wine_run" "$win_tool" write "$win_dir" COM7 'C:\Tally Scribe\Logs\' 1
step "$linux_tool" check "$linux_dir" COM7 'C:\Tally Scribe\Logs\' 1
step "$linux_tool" write "$linux_dir" COM12 'D:\Data\' 0
step "$wine_run" "$win_tool" check "$win_dir" COM12 'D:\Data\' 0

# Files as Windows programs write them (Notepad: a UTF-8 mark, or UTF-16LE with its mark; old
# editors: bare CRs) read alike in both builds, and a write keeps the file's encoding.
ini="$work/TallyScribe.ini"
settings='[TALLYSCRIBE]\r\nCOMPORT=COM5\r\nFILEPATH=C:\\Logs\\\r\nCOMPATIOLDVER=1\r\n'
starts_with() {  # FILE HEX: the file begins with these bytes
  [ "$(head -c $(( ${#2} / 2 )) "$1" | od -An -tx1 | tr -d ' \n')" = "$2" ]
}
for form in utf8-mark bare-cr utf16le; do
  echo "+ $form"
  case "$form" in
    utf8-mark) { printf '\xEF\xBB\xBF'; printf "$settings"; } >"$ini" ;;
    bare-cr) printf "$settings" | tr -d '\n' >"$ini" ;;
    utf16le) { printf '\xFF\xFE'; printf "$settings" | iconv -f ASCII -t UTF-16LE; } >"$ini" ;;
  esac
  step "$linux_tool" check "$linux_dir" COM5 'C:\Logs\' 1
  step "$wine_run" "$win_tool" check "$win_dir" COM5 'C:\Logs\' 1
done
step "$linux_tool" write "$linux_dir" COM6 'D:\Data\' 0
step starts_with "$ini" fffe
step "$wine_run" "$win_tool" check "$win_dir" COM6 'D:\Data\' 0
echo "INI round trip passed"
