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

# The page renders without a warning, and names every option that --help lists.
man_page="$root/share/man/man1/tallyscribe.1"
MANWIDTH=80 groff -man -Tutf8 -ww "$man_page" 2>"$work/man.err" | col -b >"$work/man.txt"
[ ! -s "$work/man.err" ] || fail "groff warns about the manual page: $(cat "$work/man.err")"
for section in NAME SYNOPSIS OPTIONS 'STATUS LINES' FILES SIGNALS 'EXIT STATUS' SERVICE; do
  grep -qx "$section" "$work/man.txt" || fail "the manual page has no $section section"
done
"$root/bin/tallyscribe" --help | grep -oE -- '(^|[[:space:]])--?[a-z][a-z-]*' | tr -d ' ' |
  sort -u >"$work/options"
[ -s "$work/options" ] || fail "tallyscribe --help lists no option"
# The heads of the OPTIONS section's items: "       --cc, --no-cc" gives --cc and --no-cc.
sed -n '/^OPTIONS$/,/^[A-Z]/p' "$work/man.txt" | grep -E '^ {7}-' | grep -oE -- '--?[a-z][a-z-]*' |
  sort -u >"$work/described"
while read -r option; do
  grep -qx -- "$option" "$work/described" || fail "the manual page does not describe $option"
done <"$work/options"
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
