#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing TallyScribe need.
#   scripts/install-deps.sh        everything: the builds, their tests, Windows and packaging
#   scripts/install-deps.sh --run  only what building and running the Linux program needs
# Idempotent: packages already present are not fetched again.
set -euo pipefail

# The Linux program alone: its build, its window and its manual page.
run_packages=(cmake ninja-build g++ pkg-config libsystemd-dev libgcrypt20-dev qt6-base-dev libgl-dev scdoc)

packages=(
  "${run_packages[@]}"
  clang-format git
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev
  fonts-dejavu-core fontconfig
  xvfb xauth x11-apps x11-utils openbox imagemagick
  clang libclang-rt-14-dev
  socat moreutils
  e2fsprogs mount strace
  g++-mingw-w64-x86-64-posix wine64 googletest wixl msitools libgcrypt-mingw-w64-dev
  minisign
  scdoc groff-base dpkg-dev fakeroot file lintian desktop-file-utils systemd
  prometheus prometheus-node-exporter
)
# The metrics tests run promtool and the node exporter themselves: the services these
# packages bring are not wanted running.
test_services=(prometheus prometheus-node-exporter)

if [ "${1:-}" = "--run" ]; then
  packages=("${run_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO=sudo
  else
    echo "tallyscribe: these packages are missing; as root, run:" >&2
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
else
  SUDO=
fi
echo "Installing: ${missing[*]}" >&2
$SUDO apt-get update -qq >&2
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >&2
for service in "${test_services[@]}"; do
  if [[ " ${missing[*]} " == *" $service "* ]] && command -v systemctl >/dev/null 2>&1; then
    $SUDO systemctl disable --now "$service" >/dev/null 2>&1 || true
  fi
done
