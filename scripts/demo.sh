#!/usr/bin/env bash
# Builds the tools and runs them on a scratch copy of the sample project,
# never on the checked-in files.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -R examples/sample "$scratch/sample"
cd "$scratch"

bin="$OLDPWD/build/default"
echo "\$ objrub sample"
"$bin/objrub/objrub" sample
echo "\$ modset /1 sample"
"$bin/modset/modset" /1 sample
echo "\$ modset /0 sample"
"$bin/modset/modset" /0 sample
