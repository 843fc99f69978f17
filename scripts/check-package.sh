#!/usr/bin/env bash
# Builds a tree's packages and checks them: the .deb and the .tar.gz are
# labelled for the processor the programs were built for, the .deb passes
# lintian (any error or warning fails) and holds what it should, the change
# log's latest entry is the package's version, and the programs run from
# the archive; then the .deb is installed with apt-get, the installed
# programs are run on a scratch copy of the sample project, and the package
# is removed again. JOBS sets the build's jobs (the cores, by default).
#
#   scripts/check-package.sh            the package preset: this machine's
#   scripts/check-package.sh aarch64    the aarch64 tree's arm64 packages
#
# A package for another processor is run under qemu-user and not installed;
# installing needs root. What cannot be done is skipped, and says so.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-package}
case $preset in
  package) packages=build/package/packages ;;
  aarch64) packages=build/aarch64/packages ;;
  *)
    echo "usage: scripts/check-package.sh [package|aarch64]" >&2
    exit 2
    ;;
esac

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

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs" >"$scratch/build.log" 2>&1 || {
  tail -n 40 "$scratch/build.log" >&2
  fail "the $preset build failed"
}
rm -rf "$packages"
cpack --preset "$preset" >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log" >&2
  fail "cpack failed"
}
deb=$(echo "$packages"/*.deb)
archive=$(echo "$packages"/*.tar.gz)
name=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)
architecture=$(dpkg-deb -f "$deb" Architecture)
echo "built $(basename "$deb") and $(basename "$archive")"
echo "depends: $(dpkg-deb -f "$deb" Depends)"

# The label says what the programs are built for, in the .deb's field,
# its name and the archive's name alike.
mkdir "$scratch/deb"
dpkg-deb -x "$deb" "$scratch/deb"
machine=$(file -b "$scratch/deb/usr/bin/objrub")
case $machine in
  *", x86-64, "*) built_for=amd64 processor=x86_64 ;;
  *", ARM aarch64, "*) built_for=arm64 processor=aarch64 ;;
  *) fail "objrub is built for no processor this check knows: $machine" ;;
esac
[ "$architecture" = "$built_for" ] ||
  fail "$(basename "$deb") says Architecture: $architecture, but its programs are for $built_for"
[ "$(basename "$deb")" = "${name}_${version}_${built_for}.deb" ] ||
  fail "$(basename "$deb") is not named for $built_for"
[ "$(basename "$archive")" = "$name-$version-Linux-$processor.tar.gz" ] ||
  fail "$(basename "$archive") is not named for $processor"
echo "architecture: $architecture ($processor)"

# Errors and warnings fail the check; the informational tags are shown.
command -v lintian >/dev/null ||
  fail "lintian is not installed: apt-get install lintian"
lintian_options=(--fail-on "error,warning" --display-info)
# As root, lintian would warn that it is running as root.
[ "$(id -u)" -ne 0 ] || lintian_options+=(--allow-root)
lintian "${lintian_options[@]}" "$deb" ||
  fail "lintian found errors or warnings in $(basename "$deb")"
echo "lintian: no error or warning"

for file in /usr/bin/objrub /usr/bin/modset /usr/share/man/man1/objrub.1.gz \
  /usr/share/man/man1/modset.1.gz /usr/share/doc/"$name"/README.md \
  /usr/share/doc/"$name"/copyright /usr/share/doc/"$name"/changelog.gz; do
  [ -f "$scratch/deb$file" ] || fail "the package does not install $file"
done

# The change log's latest entry is the package's version.
gzip -dc "$scratch/deb/usr/share/doc/$name/changelog.gz" >"$scratch/changelog"
logged=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)
[ "$logged" = "$version" ] ||
  fail "the latest entry of packaging/changelog is $logged, not $version"

# Programs for another processor run under qemu-user, with that
# processor's C and C++ libraries from the cross toolchain's root.
native=$(dpkg --print-architecture)
run=()
if [ "$architecture" != "$native" ]; then
  run=("qemu-$processor" -L "/usr/$processor-linux-gnu")
  command -v "${run[0]}" >/dev/null ||
    fail "${run[0]} is not installed: apt-get install qemu-user"
fi

# Runs each program found in a bin directory: its version, then a real run
# on a fresh copy of the sample project.
check_programs() {
  local bin=$1 program output
  for program in objrub modset; do
    [ -x "$bin/$program" ] || fail "$bin/$program is missing"
    output=$("${run[@]}" "$bin/$program" --version) ||
      fail "$bin/$program --version failed"
    [ "$output" = "$program ($name) $version" ] ||
      fail "$bin/$program --version said: $output"
    echo "$output"
  done
  rm -rf "$scratch/sample"
  cp -R examples/sample "$scratch/sample"
  output=$(cd "$scratch" && "${run[@]}" "$bin/objrub" sample | tr -d '\r') ||
    fail "$bin/objrub sample failed: $output"
  grep -qx "CALC.MAK         516 - Updated" <<<"$output" &&
    [ "$(tail -n 1 <<<"$output")" = ok ] ||
    fail "$bin/objrub sample reported: $output"
  output=$(cd "$scratch" && "${run[@]}" "$bin/modset" /1 sample | tr -d '\r') ||
    fail "$bin/modset /1 sample failed: $output"
  grep -q "^HELLO.MAK *UPDATED *HELLO.STS *UPDATED" <<<"$output" &&
    [ "$(tail -n 1 <<<"$output")" = ok ] ||
    fail "$bin/modset /1 sample reported: $output"
}

mkdir "$scratch/unpacked"
tar -xzf "$archive" -C "$scratch/unpacked"
check_programs "$(echo "$scratch"/unpacked/*/bin)"
echo "archive: programs run${run[*]:+ under ${run[0]}}"
check_programs "$scratch/deb/usr/bin"
echo "deb: programs run${run[*]:+ under ${run[0]}}"

if [ "$architecture" != "$native" ]; then
  echo "package install check skipped: an $architecture package does not install on this $native machine"
  exit 0
fi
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
for program in objrub modset; do
  dpkg -L "$name" | grep -qx "/usr/bin/$program" ||
    fail "dpkg does not list /usr/bin/$program as installed by $name"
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
