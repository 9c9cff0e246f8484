#!/usr/bin/env bash
# The MSI under Wine: msiexec /i installs tallyscribe.exe and tallyscribe.com under Program Files with a Start-menu
# shortcut and an uninstall entry; the installed exe runs; msiexec /x removes all three.
#   msi_e2e.sh WINE-RUN TALLYSCRIBE.MSI
# WINE-RUN is cmake/wine-run.sh with WINEPREFIX set.
set -euo pipefail
wine_run=$1 msi=$2
prefix=${WINEPREFIX:?WINEPREFIX must be set}
exe="$prefix/drive_c/Program Files/TallyScribe/tallyscribe.exe"
com="$prefix/drive_c/Program Files/TallyScribe/tallyscribe.com"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

fail() { echo "FAIL: $*" >&2; exit 1; }
shortcut() { find "$prefix/drive_c" -iname 'TallyScribe.lnk' -ipath '*Start Menu*' 2>/dev/null | head -n 1; }
uninstall_entry() { "$wine_run" reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' | grep -q 'DisplayName.*REG_SZ.*TallyScribe$'; }

msi_win=$("$wine_run" winepath -w "$msi" | tr -d '\r')
# A run that failed half-way must not leave the product installed for the next one.
"$wine_run" msiexec /x "$msi_win" /qn >/dev/null 2>&1 || true

"$wine_run" msiexec /i "$msi_win" /qn || fail "msiexec /i failed"
[ -f "$exe" ] || fail "tallyscribe.exe not installed"
[ -f "$com" ] || fail "tallyscribe.com not installed"
[ -n "$(shortcut)" ] || fail "no Start-menu shortcut"
uninstall_entry || fail "no uninstall entry"

version=$("$wine_run" "$exe" --version | tr -d '\r')
[ "$version" = "TallyScribe 1.2.0.0" ] || fail "installed exe says: $version"
version=$("$wine_run" "$com" --version | tr -d '\r')
[ "$version" = "TallyScribe 1.2.0.0" ] || fail "installed com says: $version"

"$wine_run" msiexec /x "$msi_win" /qn || fail "msiexec /x failed"
[ ! -e "$exe" ] && [ ! -e "$com" ] || fail "program files left behind"
[ -z "$(shortcut)" ] || fail "shortcut left behind: $(shortcut)"
! uninstall_entry || fail "uninstall entry left behind"
echo "MSI installed, ran and was removed: $(stat -c %s "$msi") bytes"
