#!/usr/bin/env bash
# Packs the ci build into its .deb and .tar.gz, checks the .deb with
# lintian (any error or warning fails), runs the programs from the archive,
# then installs the .deb with apt-get, runs the installed programs on a
# scratch copy of the sample project and removes the package again.
# Installing needs root; without it that part is skipped, and says so.
set -euo pipefail
cd "$(dirname "$0")/.."

# apt-get, waiting for the lock of any other package manager run.
apt_get=scripts/apt-get-waiting.sh
scratch=$(mktemp -d)
name=
installed=no
cleanup() {
  if [ "$installed" = yes ]; then
    "$apt_get" purge -y -qq "$name" >/dev/null 2>&1 || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "package check failed: $*" >&2
  exit 1
}

packages=build/ci/packages
rm -rf "$packages"
cpack --preset ci >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log" >&2
  fail "cpack failed"
}
deb=$(echo "$packages"/*.deb)
archive=$(echo "$packages"/*.tar.gz)
name=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)
echo "built $(basename "$deb") and $(basename "$archive")"
echo "depends: $(dpkg-deb -f "$deb" Depends)"

# Errors and warnings fail the check; the informational tags are shown.
command -v lintian >/dev/null ||
  fail "lintian is not installed: apt-get install lintian"
lintian_options=(--fail-on "error,warning" --display-info)
# As root, lintian would warn that it is running as root.
[ "$(id -u)" -ne 0 ] || lintian_options+=(--allow-root)
lintian "${lintian_options[@]}" "$deb" ||
  fail "lintian found errors or warnings in $(basename "$deb")"
echo "lintian: no error or warning"

# The change log's latest entry is the package's version.
mkdir "$scratch/deb"
dpkg-deb -x "$deb" "$scratch/deb"
gzip -dc "$scratch/deb/usr/share/doc/$name/changelog.gz" >"$scratch/changelog"
logged=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)
[ "$logged" = "$version" ] ||
  fail "the latest entry of packaging/changelog is $logged, not $version"

# Runs each program found in a bin directory: its version, then a real run
# on a fresh copy of the sample project.
check_programs() {
  local bin=$1 program output
  for program in objrub modset; do
    [ -x "$bin/$program" ] || fail "$bin/$program is missing"
    output=$("$bin/$program" --version) || fail "$bin/$program --version failed"
    [ "$output" = "$program ($name) $version" ] ||
      fail "$bin/$program --version said: $output"
    echo "$output"
  done
  rm -rf "$scratch/sample"
  cp -R examples/sample "$scratch/sample"
  output=$(cd "$scratch" && "$bin/objrub" sample | tr -d '\r') ||
    fail "$bin/objrub sample failed: $output"
  grep -qx "CALC.MAK         516 - Updated" <<<"$output" &&
    [ "$(tail -n 1 <<<"$output")" = ok ] ||
    fail "$bin/objrub sample reported: $output"
  output=$(cd "$scratch" && "$bin/modset" /1 sample | tr -d '\r') ||
    fail "$bin/modset /1 sample failed: $output"
  grep -q "^HELLO.MAK *UPDATED *HELLO.STS *UPDATED" <<<"$output" &&
    [ "$(tail -n 1 <<<"$output")" = ok ] ||
    fail "$bin/modset /1 sample reported: $output"
}

mkdir "$scratch/unpacked"
tar -xzf "$archive" -C "$scratch/unpacked"
check_programs "$(echo "$scratch"/unpacked/*/bin)"
echo "archive: programs run"

if [ "$(id -u)" -ne 0 ]; then
  echo "package install check skipped: installing with apt-get needs root"
  exit 0
fi
if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed"; then
  echo "package install check skipped: $name is installed already, and is left as it is"
  exit 0
fi

# Given a path, apt-get installs that file, and what it depends on from
# the archives.
installed=yes
"$apt_get" install -y -qq --no-install-recommends "$PWD/$deb" \
  >"$scratch/apt.log" 2>&1 || {
  cat "$scratch/apt.log" >&2
  fail "apt-get could not install $(basename "$deb")"
}
for file in /usr/bin/objrub /usr/bin/modset /usr/share/man/man1/objrub.1.gz \
  /usr/share/man/man1/modset.1.gz /usr/share/doc/"$name"/README.md \
  /usr/share/doc/"$name"/copyright /usr/share/doc/"$name"/changelog.gz; do
  dpkg -L "$name" | grep -qx "$file" || fail "the package does not install $file"
done
check_programs /usr/bin
"$apt_get" purge -y -qq "$name" >"$scratch/apt.log" 2>&1 || {
  cat "$scratch/apt.log" >&2
  fail "apt-get could not remove $name"
}
installed=no
for program in objrub modset; do
  [ ! -e "/usr/bin/$program" ] || fail "/usr/bin/$program is still there after removal"
done
echo "package: installed, run from /usr/bin and removed"
