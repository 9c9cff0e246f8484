#!/usr/bin/env bash
# Each program's version block names its own file: OriginalFilename in UTF-16, as Windows
# stores the version strings.
#   version_block.sh EXE COM
set -euo pipefail

utf16() { printf '%s' "$1" | sed 's/./&\\x00/g'; }
names() {
  local file=$1 name=$2
  LC_ALL=C grep -caP "$(utf16 OriginalFilename)\\x00\\x00(\\x00\\x00)?$(utf16 "$name")" "$file" || true
}
[ "$(names "$1" tallyscribe.exe)" -ge 1 ] || { echo "$1 does not name tallyscribe.exe" >&2; exit 1; }
[ "$(names "$2" tallyscribe.com)" -ge 1 ] || { echo "$2 does not name tallyscribe.com" >&2; exit 1; }
[ "$(names "$2" tallyscribe.exe)" -eq 0 ] || { echo "$2 names tallyscribe.exe" >&2; exit 1; }
echo "version blocks name their own files"
