#!/usr/bin/env bash
# Builds the tools and runs them on a scratch copy of the sample project,
# never on the checked-in files.
set -euo pipefail
cd "$(dirname "$0")/.."

# What the build needs, named before it is missed halfway.
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v c++ >/dev/null || command -v g++ >/dev/null || missing+=(g++)
command -v make >/dev/null || missing+=(make)
if [ ${#missing[@]} -gt 0 ]; then
  echo "demo.sh needs ${missing[*]} (CMake 3.25 or later and a C++20 compiler):" >&2
  echo "  sudo apt-get install cmake g++ make" >&2
  exit 1
fi

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset tools >/dev/null
cmake --build --preset tools -j "$jobs" >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -R examples/sample "$scratch/sample"
cd "$scratch"

bin="$OLDPWD/build/tools"
# On a terminal modset clears the screen first, which would wipe the
# reports before it; piped, all three stay readable one after the other.
run() {
  echo "\$ $*"
  "$bin/$1/$1" "${@:2}" | cat
}
run objrub sample
run modset /1 sample
run modset /0 sample
echo
echo "On a terminal, modset clears the screen and shows the mode in colour;"
echo "try: cp -R examples/sample /tmp/sample && build/tools/modset/modset /1 /tmp/sample"
