#!/usr/bin/env bash
# Builds with warnings as errors and runs the whole test suite, then again
# under AddressSanitizer and UndefinedBehaviorSanitizer, then cross-built
# for 64-bit ARM with the tests run under qemu (all but the terminal tests,
# which that build leaves out), and for Windows with the tests run under
# wine (the POSIX programs of the ci build are what the Windows ones are
# compared with); checks the code style and the packages (this machine's,
# the ARM ones and the Windows one), and runs each fuzz target for a short
# bounded time (FUZZ_SECONDS each, 30 by default).
#
#   scripts/test.sh                every step
#   scripts/test.sh STEP...        these steps alone (--list names them)
#   scripts/test.sh --keep-going   every step, also after one has failed
#
# The steps that do not need each other run side by side, as many as the
# cores hold, the ones that answer soonest first: on 2 cores they follow
# one another, the clang-format check and the ci build's tests first. Each
# step's output goes to build/test-logs/STEP.log; this prints a line as a
# step starts and ends, and the log of a step that fails as soon as it has
# failed. After a failure no further step starts (but with --keep-going),
# the style steps and the fuzzing stop, and the builds with their tests
# that are running are let finish, so that no test is cut off with an
# image still mounted. The last line says what ran and passed, or what
# failed.
set -euo pipefail
cd "$(dirname "$0")/.."

# name, the steps it must follow (comma-separated), the cores it can use.
# A step follows another that works in the same build tree, or that
# builds what it packs. The order is the order of starting.
steps=(
  "format||1"
  "ci||4"
  "tidy-production||8"
  "tidy-changed||8"
  "asan||4"
  "aarch64||4"
  "windows||4"
  "tidy-windows|windows|8"
  "package||4"
  "package-aarch64|aarch64|4"
  "package-windows|windows|2"
  "fuzz||5"
  "tidy-tests||8"
)
# The whole clang-tidy pass over the tests and benchmarks takes minutes of
# processor time and nothing waits for it: it starts at once and runs
# only when no other step wants a core (the idle scheduling class), so
# that it takes no time from a test that waits on a clock.
background=" tidy-tests "
# Steps that hold no mount, image or installed package, and so may be
# stopped halfway once another has failed.
stoppable=" format tidy-production tidy-changed tidy-windows tidy-tests fuzz "

fuzz_seconds=${FUZZ_SECONDS:-30}
logs=build/test-logs
keep_going=no
selected=()
for argument in "$@"; do
  case $argument in
    --keep-going) keep_going=yes ;;
    --list)
      printf '%s\n' "${steps[@]%%|*}"
      exit 0
      ;;
    -*)
      echo "usage: scripts/test.sh [--keep-going] [STEP...]; --list names the steps" >&2
      exit 2
      ;;
    *)
      [[ " ${steps[*]%%|*} " == *" $argument "* ]] || {
        echo "scripts/test.sh: no step $argument; --list names them" >&2
        exit 2
      }
      selected+=("$argument")
      ;;
  esac
done
# In the order of starting, whatever the order they were named in.
if [ ${#selected[@]} -gt 0 ]; then
  named=" ${selected[*]} "
  selected=()
  for name in "${steps[@]%%|*}"; do
    [[ $named != *" $name "* ]] || selected+=("$name")
  done
else
  selected=("${steps[@]%%|*}")
fi

cores=$(nproc 2>/dev/null || echo 2)

# ctest's own count of a build's tests, over its runs, and how many of
# them skipped.
ctest_count() {
  awk '/ tests failed out of [0-9]+$/ { total += $NF }
       /^[ \t]*[0-9]+ - .* \(Skipped\)$/ { skipped++ }
       END { printf "%d tests", total
             if (skipped) printf " (%d skipped)", skipped }' "$1"
}
tidy_count() {
  awk '/^clang-tidy: [0-9]+ files/ { files += $2 } END { printf "%d files", files }' "$1"
}

# Each step runs with JOBS, the cores it may use; a summary says what it
# ran and passed, from its log.
build_and_test() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$JOBS"
  ctest --preset "$1" -j "$JOBS"
}
# The ci build's quick test programs, the unit tests and the tools' runs
# in scratch directories, are built and run first, so that a usual fault
# shows before the rest is built: a minute or two on 2 cores. Their
# failure ends the step at once, but with --keep-going.
quick_programs="common_tests objrub_tests modset_tests fault_matrix_tests program_help_tests"
step_ci() {
  local labels="^(${quick_programs// /|})\$" quick=0
  cmake --preset ci >/dev/null
  # shellcheck disable=SC2086 # the programs are words
  cmake --build --preset ci -j "$JOBS" --target $quick_programs
  ctest --preset ci -j "$JOBS" -L "$labels" || quick=$?
  [ "$quick" -eq 0 ] || [ "$keep_going" = yes ] || return "$quick"
  cmake --build --preset ci -j "$JOBS"
  ctest --preset ci -j "$JOBS" -LE "$labels"
  return "$quick"
}
step_format() { scripts/check-style.sh --format; }
summary_format() {
  echo "clang-format $(awk '/^clang-format: [0-9]+ files/ { print $2 }' "$1") files"
}
for preset in ci asan aarch64 windows; do
  [ "$preset" = ci ] || eval "step_$preset() { build_and_test $preset; }"
  eval "summary_$preset() { echo \"$preset \$(ctest_count \"\$1\")\"; }"
done
step_tidy-production() { scripts/check-style.sh --tidy production; }
summary_tidy-production() { echo "clang-tidy of the production code ($(tidy_count "$1"))"; }
step_tidy-changed() { scripts/check-style.sh --tidy changed; }
summary_tidy-changed() {
  echo "clang-tidy of the changed tests ($(tidy_count "$1") since $(sed -n 's/^clang-tidy: the change since //p' "$1"))"
}
step_tidy-windows() { scripts/check-style.sh --tidy windows; }
summary_tidy-windows() { echo "clang-tidy of the windows build ($(tidy_count "$1"))"; }
# The whole pass leaves out the files tidy-changed checks.
step_tidy-tests() { scripts/check-style.sh --tidy unchanged; }
summary_tidy-tests() { echo "clang-tidy of the other tests and benchmarks ($(tidy_count "$1"))"; }
step_package() { scripts/check-package.sh package; }
step_package-aarch64() { scripts/check-package.sh aarch64; }
step_package-windows() { scripts/check-windows-package.sh; }
# "built A and B": the packages a check built.
built() { sed -n 's/^built \(.*\) and \(.*\)$/\1, \2/p; s/^built \([^ ]*\)$/\1/p' "$1"; }
summary_package() {
  echo "package ($(built "$1")$(grep -q '^package: installed' "$1" &&
    echo '; the .deb installed and removed'))"
}
summary_package-aarch64() { echo "package-aarch64 ($(built "$1"))"; }
summary_package-windows() { echo "package-windows ($(built "$1"))"; }
step_fuzz() { fuzz/run.sh "$fuzz_seconds"; }
summary_fuzz() {
  awk -v s="$fuzz_seconds" '/^== / { targets++ }
    /number_of_executed_units/ { runs += $2 }
    END { printf "%d fuzz targets (%d s each, %d runs)", targets, s, runs }' "$1"
}

minutes() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }
started=$SECONDS

# What goes wrong before the steps start ends the run here, and says so.
stage="installing the packages"
trap '[ -z "$stage" ] || echo "== FAILED at $stage after $(minutes $((SECONDS - started)))" >&2' EXIT
scripts/install-test-deps.sh
mkdir -p "$logs"
# The style steps read the ci tree's compile database: it is made once,
# before any of them or the ci build could make it at the same time.
stage="configuring the ci tree"
cmake --preset ci >/dev/null
stage=

declare -A state=() needs=() want=() pid_of=() used=() step_started=() result=()
for entry in "${steps[@]}"; do
  IFS='|' read -r name after cores_wanted <<<"$entry"
  needs[$name]=$after
  want[$name]=$cores_wanted
done
for name in "${selected[@]}"; do state[$name]=waiting; done

free=$cores
failed=()
stopped=()
summary() {
  local name done=() not_run=() halted=() list
  for name in "${steps[@]%%|*}"; do
    case ${state[$name]:-} in
      passed) done+=("${result[$name]}") ;;
      waiting) not_run+=("$name") ;;
      stopped) halted+=("$name") ;;
    esac
  done
  # The words after $1, joined by $1 and a blank.
  joined() {
    local separator="$1 "
    shift
    list=$(printf "%s$separator" "$@")
    list=${list%"$separator"}
  }
  if [ ${#failed[@]} -eq 0 ] && [ ${#not_run[@]} -eq 0 ] &&
    [ ${#halted[@]} -eq 0 ]; then
    joined ';' "${done[@]}"
    echo "== all passed in $(minutes $((SECONDS - started))): $list"
    return
  fi
  local line
  joined ',' "${failed[@]}"
  line="== FAILED at $list after $(minutes $((SECONDS - started)))"
  if [ ${#done[@]} -gt 0 ]; then
    joined ';' "${done[@]}"
    line+="; passed: $list"
  fi
  if [ ${#halted[@]} -gt 0 ]; then
    joined ',' "${halted[@]}"
    line+="; stopped: $list"
  fi
  if [ ${#not_run[@]} -gt 0 ]; then
    joined ',' "${not_run[@]}"
    line+="; not run: $list"
  fi
  echo "$line" >&2
}

# Whether every step that `name` follows has passed, or is not run here.
ready() {
  local after
  IFS=, read -ra after <<<"${needs[$1]}"
  for other in "${after[@]}"; do
    case ${state[$other]:-} in
      '' | passed) ;;
      *) return 1 ;;
    esac
  done
}

# Each step in a process group of its own, so that an interruption can
# stop all that it started.
set -m
interrupted() {
  local name
  for name in "${!pid_of[@]}"; do kill -TERM -- "-${pid_of[$name]}" 2>/dev/null || true; done
  wait || true
  failed=("an interruption")
  summary
  exit 130
}
trap interrupted INT TERM

start() {
  local name=$1 jobs=$2 class=()
  [[ $background != *" $name "* ]] || class=(chrt --idle -p 0)
  echo "== $name started ($jobs of $cores cores${class:+, when idle})"
  step_started[$name]=$SECONDS
  (
    # Stopped, it ends with a status, not by the signal (which job control
    # would announce).
    trap 'exit 143' TERM
    export JOBS=$jobs
    [ ${#class[@]} -eq 0 ] || "${class[@]}" "$BASHPID" >/dev/null
    "step_$name"
  ) >"$logs/$name.log" 2>&1 </dev/null &
  pid_of[$name]=$!
  state[$name]=running
}

stopping=no
while :; do
  if [ "$stopping" = no ]; then
    for name in "${selected[@]}"; do
      if [ "${state[$name]}" != waiting ] || ! ready "$name"; then
        continue
      fi
      if [[ $background == *" $name "* ]]; then
        start "$name" "$((cores < want[$name] ? cores : want[$name]))"
        continue
      fi
      wanted=$((cores < want[$name] ? cores : want[$name]))
      # A step takes the cores it can use, or what is left of them once at
      # least that many (or two) are free.
      least=$((wanted < 2 ? wanted : 2))
      [ "$free" -ge "$least" ] || continue
      jobs=$((free < wanted ? free : wanted))
      free=$((free - jobs))
      start "$name" "$jobs"
      used[$name]=$jobs
    done
  fi
  [ ${#pid_of[@]} -gt 0 ] || break
  status=0
  wait -n -p finished || status=$?
  for name in "${!pid_of[@]}"; do
    [ "${pid_of[$name]}" = "$finished" ] || continue
    unset "pid_of[$name]"
    free=$((free + ${used[$name]:-0}))
    unset "used[$name]"
    took=$(minutes $((SECONDS - step_started[$name])))
    if [[ " ${stopped[*]} " == *" $name "* ]]; then
      state[$name]=stopped
      echo "== $name stopped after $took"
    elif [ "$status" -eq 0 ]; then
      state[$name]=passed
      result[$name]="$("summary_$name" "$logs/$name.log") in $took"
      echo "== $name passed in $took"
    else
      state[$name]=failed
      failed+=("$name")
      echo "== $name FAILED after $took; its log ($logs/$name.log):"
      cat "$logs/$name.log"
      echo "== end of $name's log"
      if [ "$keep_going" = no ] && [ "$stopping" = no ]; then
        stopping=yes
        for other in "${!pid_of[@]}"; do
          [[ $stoppable == *" $other "* ]] || continue
          kill -TERM -- "-${pid_of[$other]}" 2>/dev/null || true
          stopped+=("$other")
        done
      fi
    fi
  done
done

summary
[ ${#failed[@]} -eq 0 ] && [ "$stopping" = no ]
