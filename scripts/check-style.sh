#!/usr/bin/env bash
# Checks the code style: every C++ file as .clang-format lays it out, and
# nothing that the checks of .clang-tidy find in the files of the builds.
#   scripts/check-style.sh                   both, over the whole tree
#   scripts/check-style.sh FILE...           both, for these files alone
#   scripts/check-style.sh --format [FILE...]  the layout alone
#   scripts/check-style.sh --tidy [WHICH|FILE...]
#                                            clang-tidy alone, over WHICH:
#       production  the shared layer and the two programs, in the ci build
#       tests       the tests and the benchmarks, in the ci build
#       changed     the tests and benchmarks that a change touches: those
#                   changed since the merge base with origin/main, or
#                   since HEAD~ where that is HEAD itself (a clone of main),
#                   not yet committed or tracked included, and those that
#                   include a changed header
#       unchanged   the tests and benchmarks that `changed` leaves out, so
#                   that the two together check each of them once
#       windows     the Windows host's files, in the windows build
#     or over the files named (a header: the files that include it)
#   scripts/check-style.sh --fix [FILE...]   reformat in place instead,
#                                            naming the files it changed
# With no WHICH nor FILE, clang-tidy checks production and tests, and
# windows once the windows tree is configured. JOBS sets how many
# clang-tidy processes run at once (the cores, at most 8, by default).
# The tools are pinned to one version, since another lays code out
# differently.
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=clang-format-16
clang_tidy=clang-tidy-16
for tool in "$clang_format" "$clang_tidy"; do
  if ! command -v "$tool" >/dev/null; then
    echo "check-style needs $tool: apt-get install $tool" >&2
    exit 1
  fi
done

mode=both
case ${1:-} in
  --format | --tidy | --fix)
    mode=${1#--}
    shift
    ;;
  -*)
    echo "usage: scripts/check-style.sh [--format|--tidy|--fix] [FILE...]" >&2
    exit 2
    ;;
esac

# Every C++ file of the source tree, tracked or not yet, outside the builds;
# or the files named, as paths from the top of the tree.
named=no
if [ $# -gt 0 ]; then
  named=yes
  if [ "$mode" = tidy ]; then
    case $1 in production | tests | changed | unchanged | windows) named=no ;; esac
  fi
fi
if [ "$named" = yes ]; then
  sources=()
  for file in "$@"; do
    case $file in
      *.cc | *.h) ;;
      *)
        echo "check-style: $file is no C++ file (.cc or .h)" >&2
        exit 2
        ;;
    esac
    [ -f "$file" ] || {
      echo "check-style: there is no file $file" >&2
      exit 2
    }
    sources+=("./$(realpath --relative-to=. "$file")")
  done
else
  mapfile -t sources < <(find . \( -path ./build -o -path ./out -o -path ./.git \) \
    -prune -o -type f \( -name '*.cc' -o -name '*.h' \) -print | sort)
fi

if [ "$mode" = fix ]; then
  # Names the files whose bytes the reformatting changed, and only those.
  before=$(md5sum "${sources[@]}")
  "$clang_format" -i "${sources[@]}"
  mapfile -t changed < <(diff <(echo "$before") <(md5sum "${sources[@]}") |
    sed -n 's/^> [0-9a-f]*  \(.*\)$/\1/p')
  if [ ${#changed[@]} -eq 0 ]; then
    echo "clang-format: ${#sources[@]} files, none changed"
  else
    echo "clang-format: ${#sources[@]} files, ${#changed[@]} reformatted:"
    printf '  %s\n' "${changed[@]#./}"
  fi
  exit 0
fi

status=0
if [ "$mode" != tidy ]; then
  echo "clang-format: ${#sources[@]} files"
  "$clang_format" --dry-run -Werror "${sources[@]}" || status=1
fi
if [ "$mode" = format ]; then
  [ "$status" -eq 0 ] ||
    echo "style check failed; scripts/check-style.sh --fix reformats the tree" >&2
  exit $status
fi

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
[ "$jobs" -le 8 ] || jobs=8
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# The files a build compiles, from its compile database, outside the
# build trees.
compiled() {
  sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$1/compile_commands.json" |
    grep "^$PWD/" | grep -v "^$PWD/build/" | sort -u
}

# clang-tidy reads how each file is compiled from the ci build.
database=build/ci
if [ ! -f "$database/compile_commands.json" ]; then
  cmake --preset ci >/dev/null
fi
mapfile -t ci_units < <(compiled "$database")
windows=build/windows

# The ci build's files that include one of the headers given, directly.
including() {
  local header
  for header in "$@"; do
    grep -lF "#include \"${header#./}\"" "${ci_units[@]}" || true
  done
}

# The files of the ci build that a change touches, tests and benchmarks
# alone.
changed_units() {
  local base
  base=$(git merge-base HEAD origin/main 2>/dev/null || true)
  if [ -z "$base" ] || [ "$base" = "$(git rev-parse HEAD)" ]; then
    base=$(git rev-parse -q --verify 'HEAD~' || true)
  fi
  if [ -z "$base" ]; then
    echo "clang-tidy: no commit before HEAD to compare with; only what is not committed" >&2
    base=HEAD
  fi
  echo "clang-tidy: the change since $(git rev-parse --short "$base")" >&2
  mapfile -t touched < <({
    git diff --name-only "$base" --
    git ls-files --others --exclude-standard
  } | grep -E '\.(cc|h)$' | sort -u)
  {
    printf "$PWD/%s\n" "${touched[@]}" | grep -E '\.cc$' || true
    mapfile -t headers < <(printf '%s\n' "${touched[@]}" | grep -E '\.h$' || true)
    [ ${#headers[@]} -eq 0 ] || including "${headers[@]}"
  } | sort -u | comm -12 - <(printf '%s\n' "${ci_units[@]}") |
    grep -vE "^$PWD/(common|objrub|modset)/" || true
}

# Runs clang-tidy over the files given, with build $1's compile database
# and the arguments after "--".
tidy() {
  local build=$1 label=$2
  shift 2
  local units=() arguments=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    units+=("$1")
    shift
  done
  [ $# -eq 0 ] || shift
  arguments=("$@")
  echo "clang-tidy: ${#units[@]} files$label"
  [ ${#units[@]} -gt 0 ] || return 0
  # -w: compiler warnings are the ci build's to judge, with its compiler.
  if ! printf '%s\n' "${units[@]}" | xargs -P "$jobs" -n 1 \
      "$clang_tidy" -p "$build" --quiet --extra-arg=-w "${arguments[@]}" \
      >"$log" 2>&1; then
    status=1
  fi
  grep -v ' warnings\{0,1\} generated\.$' "$log" || true
}

# The Windows host's files are compiled only in the windows build, with
# mingw-w64's headers; clang finds mingw-w64's C headers by the
# compiler's name, but not the C++ library of Debian's -posix compiler.
tidy_windows() {
  local compiler includes windows_units=("$@")
  compiler=$(sed -n 's/^ *"command": "\([^ ]*\) .*/\1/p' \
    "$windows/compile_commands.json" | head -n 1)
  mapfile -t includes < <(echo | "$compiler" -xc++ -E -v - 2>&1 |
    sed -n '/#include <...> search starts here:/,/End of search list./p' |
    sed -n 's/^ \(.*\/c++.*\)$/--extra-arg=-isystem\1/p')
  if [ ${#windows_units[@]} -eq 0 ]; then
    mapfile -t windows_units < <(compiled "$windows" |
      comm -23 - <(printf '%s\n' "${ci_units[@]}"))
  fi
  tidy "$windows" " of the windows build" "${windows_units[@]}" -- \
    "${includes[@]}"
}

production() {
  printf '%s\n' "${ci_units[@]}" | grep -E "^$PWD/(common|objrub|modset)/" ||
    true
}
tests() {
  printf '%s\n' "${ci_units[@]}" | grep -vE "^$PWD/(common|objrub|modset)/" ||
    true
}

if [ "$named" = yes ]; then
  # The files named as the builds compile them; a header through the files
  # that include it.
  mapfile -t headers < <(printf '%s\n' "${sources[@]}" | grep -E '\.h$' || true)
  mapfile -t units < <({
    printf "$PWD/%s\n" "${sources[@]#./}" | grep -E '\.cc$' || true
    [ ${#headers[@]} -eq 0 ] || including "${headers[@]}"
  } | sort -u)
  mapfile -t in_ci < <(printf '%s\n' "${units[@]}" |
    comm -12 - <(printf '%s\n' "${ci_units[@]}"))
  tidy "$database" "" "${in_ci[@]}"
  mapfile -t others < <(printf '%s\n' "${units[@]}" |
    comm -23 - <(printf '%s\n' "${ci_units[@]}"))
  in_windows=()
  if [ ${#others[@]} -gt 0 ] && [ -f "$windows/compile_commands.json" ]; then
    mapfile -t in_windows < <(printf '%s\n' "${others[@]}" |
      comm -12 - <(compiled "$windows"))
    [ ${#in_windows[@]} -eq 0 ] || tidy_windows "${in_windows[@]}"
  fi
  mapfile -t unchecked < <(printf '%s\n' "${others[@]}" |
    comm -23 - <(printf '%s\n' "${in_windows[@]}") | grep . || true)
  if [ ${#unchecked[@]} -gt 0 ]; then
    echo "clang-tidy: no build here compiles ${unchecked[*]#"$PWD/"}" \
      "(the windows tree, cmake --preset windows, compiles the Windows host's)"
  fi
else
  case ${1:-all} in
    production) mapfile -t units < <(production) ;;
    tests) mapfile -t units < <(tests) ;;
    changed) mapfile -t units < <(changed_units) ;;
    unchanged) mapfile -t units < <(comm -23 <(tests) <(changed_units 2>/dev/null)) ;;
    windows | all) units=() ;;
  esac
  case ${1:-all} in
    production | tests | changed | unchanged)
      tidy "$database" " (${1})" "${units[@]}"
      ;;
    all)
      tidy "$database" "" "${ci_units[@]}"
      ;;
  esac
  case ${1:-all} in
    windows)
      [ -f "$windows/compile_commands.json" ] || cmake --preset windows >/dev/null
      tidy_windows
      ;;
    all)
      [ ! -f "$windows/compile_commands.json" ] || tidy_windows
      ;;
  esac
fi

if [ "$status" -ne 0 ]; then
  echo "style check failed; scripts/check-style.sh --fix reformats the tree" >&2
fi
exit $status
