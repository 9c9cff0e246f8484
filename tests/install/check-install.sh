#!/usr/bin/env bash
# Installs a build into a temporary DESTDIR and checks the tree: exactly the expected files
# with their modes, icons of the size their folder names, a valid .desktop file, a manual
# page that renders without warnings and names every option of --help, a service unit that
# systemd accepts, and a sysusers.d file that makes the service's user.
#   check-install.sh BUILD_DIR PREFIX VERSION
set -euo pipefail

build=$1
prefix=$2
version=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

DESTDIR="$work/dest" cmake --install "$build" >"$work/install.log" ||
  { cat "$work/install.log" >&2; exit 1; }
root="$work/dest$prefix"

# Nothing more and nothing less: tests, benchmarks and fuzzers stay out.
sizes=(16 32 48 64 128 256)
{
  echo "755 bin/tallyscribe"
  echo "755 bin/tallyscribe-sim"
  echo "644 lib/systemd/system/tallyscribe@.service"
  echo "644 lib/sysusers.d/tallyscribe.conf"
  echo "644 share/applications/tallyscribe.desktop"
  for n in "${sizes[@]}"; do echo "644 share/icons/hicolor/${n}x${n}/apps/tallyscribe.png"; done
  echo "644 share/icons/hicolor/scalable/apps/tallyscribe.svg"
  echo "644 share/man/man1/tallyscribe.1"
  echo "644 share/man/man1/tallyscribe-sim.1"
} | sort >"$work/expected"
(cd "$root" && find . -type f -printf '%m %P\n' -o -type l -printf 'link %P\n') | sort >"$work/found"
diff -u "$work/expected" "$work/found" >&2 || fail "the installed files differ from the list above"

for n in "${sizes[@]}"; do
  png="$root/share/icons/hicolor/${n}x${n}/apps/tallyscribe.png"
  [ -f "$png" ] || continue
  file -b "$png" | grep -q "PNG image data, $n x $n," || fail "$png is not $n x $n: $(file -b "$png")"
done

"$root/bin/tallyscribe" --version | grep -qx "TallyScribe $version" ||
  fail "the installed tallyscribe does not print version $version"

desktop="$root/share/applications/tallyscribe.desktop"
if command -v desktop-file-validate >/dev/null; then
  out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate: $out"
fi
grep -qx 'Exec=tallyscribe' "$desktop" || fail "the .desktop file does not start tallyscribe"
grep -qx 'Icon=tallyscribe' "$desktop" || fail "the .desktop file does not name the installed icon"

# Each page renders without a warning and describes every option that its program's --help
# lists, in its OPTIONS section (an item head "       --cc, --no-cc" gives --cc and --no-cc).
check_page() {
  local page=$1
  local man_page="$root/share/man/man1/$page.1"
  [ -f "$man_page" ] || return 0
  MANWIDTH=80 groff -man -Tutf8 -ww "$man_page" 2>"$work/man.err" | col -b >"$work/$page.txt"
  [ ! -s "$work/man.err" ] || fail "groff warns about $page.1: $(cat "$work/man.err")"
  "$root/bin/$page" --help | grep -oE -- '(^|[[:space:]])--?[a-z][a-z-]*' | tr -d ' ' |
    sort -u >"$work/options"
  [ -s "$work/options" ] || fail "$page --help lists no option"
  sed -n '/^OPTIONS$/,/^[A-Z]/p' "$work/$page.txt" | grep -E '^ {7}-' |
    grep -oE -- '--?[a-z][a-z-]*' | sort -u >"$work/described"
  while read -r option; do
    grep -qx -- "$option" "$work/described" || fail "$page.1 does not describe $option"
  done <"$work/options"
}
check_page tallyscribe
check_page tallyscribe-sim
cp "$work/tallyscribe.txt" "$work/man.txt"
for section in NAME SYNOPSIS OPTIONS 'STATUS LINES' FILES SIGNALS 'EXIT STATUS' SERVICE; do
  grep -qx "$section" "$work/man.txt" || fail "the manual page has no $section section"
done
for word in COMPORT FILEPATH COMPATIOLDVER TallyScribe.ini SIGHUP SIGTERM YYYYMMDD.CSV \
  CCYYYYMMDD.CSV 'tallyscribe: stopped'; do
  grep -qF -- "$word" "$work/man.txt" || fail "the manual page does not mention $word"
done

# systemd checks that ExecStart= names an executable: point it at the one in DESTDIR.
unit="$root/lib/systemd/system/tallyscribe@.service"
grep -qx "ExecStart=$prefix/bin/tallyscribe .*" "$unit" ||
  fail "the unit does not start $prefix/bin/tallyscribe"
if command -v systemd-analyze >/dev/null; then
  mkdir "$work/units"
  sed "s|^ExecStart=$prefix/|ExecStart=$root/|" "$unit" >"$work/units/tallyscribe@.service"
  for instance in tallyscribe@.service tallyscribe@ttyUSB0.service; do
    out=$(cd "$work/units" && systemd-analyze verify --man=no "./$instance" 2>&1) ||
      fail "systemd-analyze verify $instance: $out"
    [ -z "$out" ] || fail "systemd-analyze verify $instance: $out"
  done
fi

# The unit's command line as systemd would run it for the instance of the simulated device's
# port (pts/N): it must start logging into the state folder, with the settings folder beside
# the day files, and stop with status 0 on SIGTERM.
state="$work/state/tallyscribe/instance"
mkdir -p "$state"
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
environment=$(sed -n 's/^Environment=//p' "$unit")
"$root/bin/tallyscribe-sim" --rate 50 >"$work/sim.out" 2>&1 &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 200); do
  [ -s "$work/sim.out" ] && break
  sleep 0.1
done
device=$(head -n 1 "$work/sim.out")
case "$device" in
  /dev/?*)
    command=${exec_start//%I/${device#/dev/}}
    command=${command//\$\{STATE_DIRECTORY\}/$state}
    command=${command/#$prefix\//$root/}
    environment=${environment//%S\/tallyscribe\/%i/$state}
    # Word splitting is what systemd does with these lines: none holds a quoted space.
    # shellcheck disable=SC2086
    env $environment $command >/dev/null 2>"$work/service.err" &
    service_pid=$!
    for _ in $(seq 200); do
      grep -q '^tallyscribe: logging to' "$work/service.err" && break
      kill -0 "$service_pid" 2>/dev/null || break
      sleep 0.1
    done
    grep -qxE "tallyscribe: logging to $state/? from port $device" "$work/service.err" ||
      fail "the unit's command does not log $device into $state/: $(cat "$work/service.err")"
    kill -TERM "$service_pid" 2>/dev/null || true
    status=0
    wait "$service_pid" || status=$?
    [ "$status" -eq 0 ] || fail "the unit's command ended with status $status on SIGTERM"
    [ -d "$state/TallyScribe" ] || fail "the service's settings folder is not $state/TallyScribe/"
    ls "$state"/*.CSV >/dev/null 2>&1 || fail "no day file in $state"
    ;;
  *) fail "tallyscribe-sim printed no device: $(cat "$work/sim.out")" ;;
esac
kill "$sim_pid" 2>/dev/null || true
wait "$sim_pid" 2>/dev/null || true

if command -v systemd-sysusers >/dev/null; then
  mkdir -p "$work/sysroot/etc"
  echo 'root:x:0:0:root:/root:/bin/sh' >"$work/sysroot/etc/passwd"
  printf 'root:x:0:\ndialout:x:20:\n' >"$work/sysroot/etc/group"
  systemd-sysusers --root="$work/sysroot" "$root/lib/sysusers.d/tallyscribe.conf" 2>/dev/null ||
    fail "systemd-sysusers refuses tallyscribe.conf"
  grep -q '^tallyscribe:[^:]*:[0-9]*:[0-9]*:[^:]*:/var/lib/tallyscribe:/usr/sbin/nologin$' \
    "$work/sysroot/etc/passwd" || fail "no system user tallyscribe without a login shell"
  grep -qx 'dialout:x:20:tallyscribe' "$work/sysroot/etc/group" ||
    fail "the user tallyscribe is not in the group dialout"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of the installed tree failed" >&2
  exit 1
fi
echo "installed tree: all checks passed"
