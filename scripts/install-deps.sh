#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing TallyScribe need.
#   scripts/install-deps.sh             everything: the builds, their tests, Windows and packaging
#   scripts/install-deps.sh --run       only what building and running the Linux program with
#                                       its window needs
#   scripts/install-deps.sh --headless  only what building and running the headless logger
#                                       needs: no Qt, no OpenGL
#   --log FILE  apt's output goes to the end of FILE instead of stderr; when apt fails, what it
#               said is printed in full
# TALLYSCRIBE_EXTRA_PACKAGES (names apart by spaces) are installed as well.
# Idempotent: packages already present are not fetched again.
set -euo pipefail

# The headless logger alone: its build and its manual page.
headless_packages=(cmake ninja-build g++ pkg-config libsystemd-dev libgcrypt20-dev libmosquitto-dev scdoc)
# The Linux program with its window.
run_packages=("${headless_packages[@]}" qt6-base-dev libgl-dev)

packages=(
  "${run_packages[@]}"
  clang-format git
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core fontconfig
  xvfb xauth x11-apps x11-utils openbox imagemagick
  clang libclang-rt-14-dev
  socat moreutils
  e2fsprogs mount strace
  g++-mingw-w64-x86-64-posix wine64 googletest wixl msitools libgcrypt-mingw-w64-dev
  minisign
  scdoc groff-base dpkg-dev fakeroot file lintian desktop-file-utils systemd
  prometheus prometheus-node-exporter
  mosquitto openssl
)
# The metrics tests run promtool and the node exporter themselves: the services these
# packages bring are not wanted running.
test_services=(prometheus prometheus-node-exporter mosquitto)
# The program alone needs none of what its packages merely recommend (with qt6-base-dev, a GTK
# theme): leaving it out saves a newcomer's first start a good part of its download.
apt_options=()

log=
while [ $# -gt 0 ]; do
  case "$1" in
    --run) packages=("${run_packages[@]}"); apt_options=(--no-install-recommends); shift ;;
    --headless) packages=("${headless_packages[@]}"); apt_options=(--no-install-recommends); shift ;;
    --log) log="$2"; shift 2 ;;
    *) echo "usage: scripts/install-deps.sh [--run | --headless] [--log FILE]" >&2; exit 2 ;;
  esac
done
read -ra extra <<<"${TALLYSCRIBE_EXTRA_PACKAGES:-}"
packages+=("${extra[@]}")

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

if [ -z "$log" ]; then
  echo "Installing: ${missing[*]}" >&2
  $SUDO apt-get update -qq >&2
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${apt_options[@]}" "${missing[@]}" >&2
else
  [ ${#missing[@]} -eq 1 ] && noun=package || noun=packages
  echo "install-deps.sh: installing ${#missing[@]} $noun (${missing[*]}) and what they need ..." >&2
  # The log's earlier steps stay out of a failure's print-out.
  from=$(($(stat -c %s "$log" 2>/dev/null || echo 0) + 1))
  if ! { $SUDO apt-get update && $SUDO env DEBIAN_FRONTEND=noninteractive \
           apt-get install -y "${apt_options[@]}" "${missing[@]}"; } >>"$log" 2>&1 </dev/null; then
    echo "install-deps.sh: installing failed; apt said:" >&2
    tail -c "+$from" "$log" >&2
    exit 1
  fi
fi
for service in "${test_services[@]}"; do
  if [[ " ${missing[*]} " == *" $service "* ]] && command -v systemctl >/dev/null 2>&1; then
    $SUDO systemctl disable --now "$service" >/dev/null 2>&1 || true
  fi
done
