#!/usr/bin/env bash
# Packs the ci build into its .deb and .tar.gz, runs the programs from the
# archive, then installs the .deb with dpkg, runs the installed programs on a
# scratch copy of the sample project and removes the package again.
# Installing needs root; without it that part is skipped, and says so.
set -euo pipefail
cd "$(dirname "$0")/.."

scratch=$(mktemp -d)
name=
installed=no
cleanup() {
  if [ "$installed" = yes ]; then dpkg -r "$name" >/dev/null || true; fi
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
  echo "package install check skipped: installing with dpkg needs root"
  exit 0
fi
if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed"; then
  echo "package install check skipped: $name is installed already, and is left as it is"
  exit 0
fi

dpkg -i "$deb" >/dev/null
installed=yes
for file in /usr/bin/objrub /usr/bin/modset /usr/share/man/man1/objrub.1.gz \
  /usr/share/man/man1/modset.1.gz; do
  dpkg -L "$name" | grep -qx "$file" || fail "the package does not install $file"
done
check_programs /usr/bin
dpkg -r "$name" >/dev/null
installed=no
for program in objrub modset; do
  [ ! -e "/usr/bin/$program" ] || fail "/usr/bin/$program is still there after removal"
done
echo "package: installed, run from /usr/bin and removed"
