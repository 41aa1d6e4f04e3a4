#!/usr/bin/env bash
# Checks `make install` and `make package`: the files land where they
# belong, the package asks for nothing at run time, and the door runs from
# both.  Needs no root: the package is unpacked into a temporary folder.
#   check-package.sh    (from the top of the source tree)
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(quillo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

# The door is linked statically: no interpreter, no shared libraries.
static() { ! readelf -l "$1" | grep -q INTERP; }

expect_version() {
  local out
  out=$("$1" --version) || fail "$1 --version failed"
  [ "$out" = "quillo $version" ] || fail "$1 --version said '$out'"
}

# One number: CMake's project version reaches the caller's screens and
# --version through one constant; no other version is written into the
# sources, and the guide quotes the same.
if stray=$(grep -rnE '"([^"]* )?v[0-9]+\.[0-9]+' src); then
  fail "a version number written into the sources:"$'\n'"$stray"
fi
quoted=$(grep -oE '`quillo [0-9]+(\.[0-9]+)+`' README.md | sort -u)
[ "$quoted" = "\`quillo $version\`" ] || fail "the guide quotes the version as: $quoted"

# The guide's run script, started as a BBS may start it, with no
# environment at all, reaches the door that `root` holds in /usr: the
# script's /usr folders are taken inside `root`.
runsh=$(awk '/^```sh$/ { block = ""; inside = 1; next }
             /^```$/ { if (inside && block ~ /exec .*quillo/) { printf "%s", block; exit }
                       inside = 0; next }
             inside { block = block $0 "\n" }' README.md)
[ -n "$runsh" ] || fail "the guide has no run script (an \`\`\`sh block that execs quillo)"
mkdir -p "$tmp/doors/quillo" "$tmp/node1"
expect_run_script() {
  local root=$1 out
  printf '%s' "$runsh" | sed -e "s#/bbs/doors/quillo#$tmp/doors/quillo#g" -e "s#/usr/#$root/usr/#g" \
    >"$tmp/doors/quillo/run.sh"
  chmod 755 "$tmp/doors/quillo/run.sh"
  out=$(env -i "$tmp/doors/quillo/run.sh" "$tmp/node1" --version 2>&1) ||
    fail "the guide's run script failed for $root: $out"
  [ "$out" = "quillo $version" ] || fail "the guide's run script said '$out' for $root"
}

# make install, into a staging root, under the default PREFIX.
make -s install DESTDIR="$tmp/stage" >/dev/null
got=$(cd "$tmp/stage" && find . -type f | sort)
want=$(printf '%s\n' ./usr/local/bin/quillo ./usr/local/share/doc/quillo/README.md \
       ./usr/local/share/man/man6/quillo.6)
[ "$got" = "$want" ] || fail "make install laid out:"$'\n'"$got"
[ -x "$tmp/stage/usr/local/bin/quillo" ] || fail "the door is not executable"
grep -q "^## Sysop's guide" "$tmp/stage/usr/local/share/doc/quillo/README.md" ||
  fail "the installed guide lacks the sysop's guide"
head -1 "$tmp/stage/usr/local/share/man/man6/quillo.6" | grep -q "quillo $version" ||
  fail "the manual page does not carry version $version"
if command -v groff >/dev/null; then
  warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$tmp/stage/usr/local/share/man/man6/quillo.6" 2>&1)
  [ -z "$warnings" ] || fail "the manual page has roff warnings: $warnings"
fi
expect_version "$tmp/stage/usr/local/bin/quillo"
expect_run_script "$tmp/stage"

# make package, unpacked.
rm -f quillo_*.deb
make -s package >/dev/null
deb=$(ls quillo_"$version"_*.deb)
for field in Depends Pre-Depends Recommends; do
  value=$(dpkg-deb -f "$deb" "$field")
  [ -z "$value" ] || fail "the package's $field: $value"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version"
dpkg -x "$deb" "$tmp/root"
static "$tmp/root/usr/bin/quillo" || fail "the packaged door is not linked statically"
expect_version "$tmp/root/usr/bin/quillo"
expect_run_script "$tmp/root"
[ -f "$tmp/root/usr/share/man/man6/quillo.6" ] || fail "no manual page in the package"
[ -f "$tmp/root/usr/share/doc/quillo/README.md" ] || fail "no guide in the package"
echo "check-package: $deb and make install are fine"
