#!/usr/bin/env bash
# Builds the Debian package with scripts/package.sh and checks it: its control fields (shared
# library dependencies computed, maintainer scripts present), exactly the expected files owned
# by root with their modes, stripped binaries, and lintian without errors. Slow (a Release
# build of its own): CI runs it, not ctest.
set -euo pipefail
cd "$(dirname "$0")/../.."

deb=$(bash scripts/package.sh)
echo "package: $deb ($(du -k "$deb" | cut -f1) KiB)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

dpkg-deb -I "$deb" >"$work/info"
dpkg-deb -f "$deb" Package Version Architecture Depends Installed-Size
[ "$(dpkg-deb -f "$deb" Package)" = tallyscribe ] || fail "the package is not named tallyscribe"
depends=$(dpkg-deb -f "$deb" Depends)
tr ',' '\n' <<<"$depends" | awk '{ print $1 }' >"$work/depends"
for lib in libc6 libstdc++6 libqt6widgets6 libqt6printsupport6; do
  grep -qxF "$lib" "$work/depends" || fail "Depends lacks $lib: $depends"
done
for script in postinst postrm; do
  grep -qE "^ +[0-9]+ bytes, +[0-9]+ lines +\* +$script " "$work/info" ||
    fail "no executable $script in the control archive"
done

sizes=(16 32 48 64 128 256)
{
  echo "-rwxr-xr-x ./usr/bin/tallyscribe"
  echo "-rwxr-xr-x ./usr/bin/tallyscribe-sim"
  echo "-rw-r--r-- ./usr/lib/systemd/system/tallyscribe@.service"
  echo "-rw-r--r-- ./usr/lib/sysusers.d/tallyscribe.conf"
  echo "-rw-r--r-- ./usr/share/applications/tallyscribe.desktop"
  echo "-rw-r--r-- ./usr/share/doc/tallyscribe/changelog.Debian.gz"
  echo "-rw-r--r-- ./usr/share/doc/tallyscribe/copyright"
  for n in "${sizes[@]}"; do echo "-rw-r--r-- ./usr/share/icons/hicolor/${n}x${n}/apps/tallyscribe.png"; done
  echo "-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/tallyscribe.svg"
  echo "-rw-r--r-- ./usr/share/man/man1/tallyscribe.1.gz"
  echo "-rw-r--r-- ./usr/share/man/man1/tallyscribe-sim.1.gz"
} | sort >"$work/expected"
dpkg-deb -c "$deb" >"$work/contents"
grep -v '^d' "$work/contents" | awk '{ print $1, $6 }' | sort >"$work/found"
diff -u "$work/expected" "$work/found" >&2 || fail "the package's files differ from the list above"
awk '$2 != "root/root" { print }' "$work/contents" | grep . >&2 && fail "files not owned by root"
grep '^d' "$work/contents" | awk '$1 != "drwxr-xr-x" { print }' | grep . >&2 &&
  fail "folders without mode 755"

dpkg-deb -x "$deb" "$work/root"
for exe in tallyscribe tallyscribe-sim; do
  file -b "$work/root/usr/bin/$exe" | grep -q ', stripped' || fail "$exe is not stripped"
done

# The maintainer script makes the service's user, here in the unpacked tree as its root.
if command -v systemd-sysusers >/dev/null; then
  dpkg-deb -e "$deb" "$work/control"
  mkdir -p "$work/root/etc"
  echo 'root:x:0:0:root:/root:/bin/sh' >"$work/root/etc/passwd"
  printf 'root:x:0:\ndialout:x:20:\n' >"$work/root/etc/group"
  DPKG_ROOT="$work/root" sh "$work/control/postinst" configure >/dev/null 2>&1 ||
    fail "postinst configure failed"
  grep -q '^tallyscribe:' "$work/root/etc/passwd" || fail "postinst made no user tallyscribe"
  grep -qx 'dialout:x:20:tallyscribe' "$work/root/etc/group" ||
    fail "postinst did not put tallyscribe in the group dialout"
fi

# Errors fail; warnings are shown for the record.
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of the package failed" >&2
  exit 1
fi
echo "package: all checks passed"
