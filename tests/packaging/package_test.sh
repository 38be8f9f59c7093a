#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Debian package twice, as scripts/package.sh makes it, in two build folders, and
# checks that the two are the same bytes, that lintian finds no error and no warning in it,
# that it holds the programs in /usr/games with their manual pages and declares what they
# need, and that apt would install it here.
set -euo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
. "$(dirname "$0")/installed.sh"

"$source/scripts/package.sh" "$out/one" >/dev/null 2>&1
"$source/scripts/package.sh" "$out/two" >/dev/null 2>&1
deb=$(ls "$out"/one/*.deb)
if ! cmp "$deb" "$out"/two/*.deb; then
  echo "two builds of one commit made different packages:"
  diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$out"/two/*.deb) || true
  mkdir -p "$out/a" "$out/b" && dpkg-deb -x "$deb" "$out/a" && dpkg-deb -x "$out"/two/*.deb "$out/b"
  diff -r "$out/a" "$out/b" || true
  exit 1
fi

# Errors (E) and warnings (W) are what Debian's maintainers must mend; the rest is advice.
lintian --fail-on error,warning --display-info "$deb" >"$out/lintian.log" 2>&1 ||
  { cat "$out/lintian.log"; echo "lintian found errors or warnings"; exit 1; }
grep -v '^running with root privileges' "$out/lintian.log" || true

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libqt6widgets6 libqt6serialport6 libqt6gui6 libc6 qt6-qpa-plugins fonts-liberation; do
  grep -qw "$needed" <<<"$depends" || { echo "the package does not declare $needed"; exit 1; }
done
[ "$(dpkg-deb -f "$deb" Version)" = "1.00" ]

dpkg-deb -x "$deb" "$out/root"
check_installed "$out/root/usr" /usr
# What the programs link is on the system, none of it in a build tree.
for program in "${programs[@]}"; do
  if ldd "$out/root/usr/games/$program" | grep -E "not found|$out|$source"; then
    echo "$program needs a library that the system does not have"; exit 1
  fi
done

# What `apt install ./duplinca_1.00_amd64.deb` would do here, simulated: nothing is changed.
apt-get install --simulate --no-install-recommends "$deb" >"$out/apt.log" 2>&1 || { cat "$out/apt.log"; exit 1; }
grep -q '^Inst duplinca ' "$out/apt.log" || { cat "$out/apt.log"; exit 1; }
echo "debian_package: passed"
