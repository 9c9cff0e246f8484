#!/usr/bin/env bash
# The MSI under Wine: msiexec /i installs tallyscribe.exe and tallyscribe.com under Program Files with a Start-menu
# shortcut and an uninstall entry; the installed exe runs; msiexec /x removes all three, and
# first stops and removes the services the installed program made (one of them running).
#   msi_e2e.sh WINE-RUN TALLYSCRIBE.MSI
# WINE-RUN is cmake/wine-run.sh with WINEPREFIX set.
set -euo pipefail
wine_run=$1 msi=$2
prefix=${WINEPREFIX:?WINEPREFIX must be set}
exe="$prefix/drive_c/Program Files/TallyScribe/tallyscribe.exe"
com="$prefix/drive_c/Program Files/TallyScribe/tallyscribe.com"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
# Ports that no device stands behind (never COM1, the kernel console under Wine): the services
# run with "no port", which is all this needs.
ports=(CNCA7 CNCB7)

fail() { echo "FAIL: $*" >&2; exit 1; }
shortcut() { find "$prefix/drive_c" -iname 'TallyScribe.lnk' -ipath '*Start Menu*' 2>/dev/null | head -n 1; }
uninstall_entry() { "$wine_run" reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' | grep -q 'DisplayName.*REG_SZ.*TallyScribe$'; }
service_state() { "$wine_run" sc query "TallyScribe $1" 2>/dev/null | tr -d '\r' | grep -o 'RUNNING\|STOPPED'; }
running() { [ "$(service_state "$1")" = RUNNING ]; }
stopped() { [ "$(service_state "$1")" != RUNNING ]; }
. "$(dirname "$0")/../../scripts/wait_for.sh"
# A run that failed half-way must not leave its services for the next one.
cleanup() {
  local port
  for port in "${ports[@]}"; do
    [ -n "$(service_state "$port")" ] || continue
    "$wine_run" sc stop "TallyScribe $port" >/dev/null 2>&1 || true
    wait_for stopped "$port" || true
    "$wine_run" sc delete "TallyScribe $port" >/dev/null 2>&1 || true
  done
}
trap cleanup EXIT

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

# One service running, one stopped: the uninstall takes both, before the program they run.
for port in "${ports[@]}"; do
  "$wine_run" "$com" --install-service "$port" >/dev/null 2>&1 || fail "--install-service $port failed"
done
# sc start returns at once; net start gives up after 10 s, which a first start under load takes.
"$wine_run" sc start "TallyScribe ${ports[0]}" >/dev/null || fail "sc start failed"
wait_for running "${ports[0]}" || fail "the service does not run: $(service_state "${ports[0]}")"

"$wine_run" msiexec /x "$msi_win" /qn || fail "msiexec /x failed"
for port in "${ports[@]}"; do
  [ -z "$(service_state "$port")" ] || fail "service TallyScribe $port left behind: $(service_state "$port")"
done
"$wine_run" reg query 'HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\TallyScribe' \
  >/dev/null 2>&1 && fail "the event source is still there"
[ ! -e "$exe" ] && [ ! -e "$com" ] || fail "program files left behind"
[ -z "$(shortcut)" ] || fail "shortcut left behind: $(shortcut)"
! uninstall_entry || fail "uninstall entry left behind"
echo "MSI installed, ran and was removed with its ${#ports[@]} services: $(stat -c %s "$msi") bytes"
