#!/usr/bin/env bash
# Builds with warnings as errors and runs the whole test suite, then again
# under AddressSanitizer and UndefinedBehaviorSanitizer, then cross-built
# for 64-bit ARM with the tests run under qemu (all but the terminal tests,
# which that build leaves out), and for Windows with the tests run under
# wine (the POSIX programs of the ci build are what the Windows ones are
# compared with); then checks the code style and the packages (this
# machine's, the ARM ones and the Windows one), and runs each fuzz target
# for a short bounded time (FUZZ_SECONDS each, 30 by default). The last
# line says what ran and passed, or where it stopped.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-test-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${FUZZ_SECONDS:-30}
logs=$(mktemp -d)

passed=()
step=
started=$SECONDS
step_started=$SECONDS
minutes() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }
finish() {
  local status=$? done
  rm -rf "$logs"
  done=${passed[*]/%/;}
  done=${done%;}
  if [ "$status" -eq 0 ]; then
    echo "== all passed in $(minutes $((SECONDS - started))): $done"
  else
    echo "== FAILED at $step after $(minutes $((SECONDS - started)))${done:+; passed before: $done}" >&2
  fi
}
trap finish EXIT

begin() {
  step=$1
  step_started=$SECONDS
  echo "== $step"
}
# What a step ran and passed, with the time it took, for the last line.
record() { passed+=("$* in $(minutes $((SECONDS - step_started)))"); }

# ctest's own count of a build's tests, and how many of them skipped.
ctest_count() {
  awk '/ tests failed out of [0-9]+$/ { total = $NF }
       /^[ \t]*[0-9]+ - .* \(Skipped\)$/ { skipped++ }
       END { printf "%d tests", total
             if (skipped) printf " (%d skipped)", skipped }' "$1"
}

for preset in ci asan aarch64 windows; do
  begin "$preset build and tests"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" | tee "$logs/$preset"
  record "$preset $(ctest_count "$logs/$preset")"
done

begin "style"
scripts/check-style.sh | tee "$logs/style"
record "style $(awk '/^clang-format: [0-9]+ files/ { format = $2 }
                     /^clang-tidy: [0-9]+ files/ { tidy += $2 }
                     END { printf "(clang-format %d files, clang-tidy %d)",
                           format, tidy }' "$logs/style")"

begin "packages"
{
  scripts/check-package.sh package
  scripts/check-package.sh aarch64
  scripts/check-windows-package.sh
} | tee "$logs/packages"
record "packages ($(sed -n 's/^built //p' "$logs/packages" | sed 's/ and /,/' |
  paste -sd, - | sed 's/,/, /g')$(grep -q '^package: installed' "$logs/packages" &&
  echo '; the .deb installed and removed'))"

begin "fuzz targets"
fuzz/run.sh "$fuzz_seconds" | tee "$logs/fuzz"
record "$(awk -v s="$fuzz_seconds" '/^== / { targets++ }
  /number_of_executed_units/ { runs += $2 }
  END { printf "%d fuzz targets (%d s each, %d runs)", targets, s, runs }' \
  "$logs/fuzz")"
