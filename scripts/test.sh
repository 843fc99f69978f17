#!/usr/bin/env bash
# Builds with warnings as errors and runs the whole test suite, then again
# under AddressSanitizer and UndefinedBehaviorSanitizer, then cross-built
# for 64-bit ARM with the tests run under qemu (all but the terminal tests,
# which that build leaves out), and for Windows with the tests run under
# wine (the POSIX programs of the ci build are what the Windows ones are
# compared with); then checks the code style and the packages, and runs
# each fuzz target for a short bounded time (FUZZ_SECONDS each, 30 by
# default).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-test-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

for preset in ci asan aarch64 windows; do
  echo "== $preset build and tests"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

echo "== style"
scripts/check-style.sh

echo "== packages"
scripts/check-package.sh
scripts/check-windows-package.sh

echo "== fuzz targets"
fuzz/run.sh "${FUZZ_SECONDS:-30}"
