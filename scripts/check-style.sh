#!/usr/bin/env bash
# Checks the code style: every C++ file as .clang-format lays it out, and
# nothing that the checks of .clang-tidy find in the ci build's files.
#   scripts/check-style.sh         check both
#   scripts/check-style.sh --fix   reformat every C++ file in place instead,
#                                  naming the files it changed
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

# Every C++ file of the source tree, tracked or not yet, outside the builds.
mapfile -t sources < <(find . \( -path ./build -o -path ./out -o -path ./.git \) \
  -prune -o -type f \( -name '*.cc' -o -name '*.h' \) -print | sort)

if [ "${1:-}" = --fix ]; then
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
echo "clang-format: ${#sources[@]} files"
"$clang_format" --dry-run -Werror "${sources[@]}" || status=1

# clang-tidy reads how each file is compiled from the ci build.
database=build/ci
if [ ! -f "$database/compile_commands.json" ]; then
  cmake --preset ci >/dev/null
fi
mapfile -t units < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' \
  "$database/compile_commands.json" | grep -v "^$PWD/build/" | sort -u)
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 8 ] || jobs=8
echo "clang-tidy: ${#units[@]} files"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# -w: compiler warnings are the ci build's to judge, with its compiler.
if ! printf '%s\n' "${units[@]}" | xargs -P "$jobs" -n 1 \
    "$clang_tidy" -p "$database" --quiet --extra-arg=-w >"$log" 2>&1; then
  status=1
fi
grep -v ' warnings\{0,1\} generated\.$' "$log" || true

# The Windows host's files are compiled only in the windows build, with
# mingw-w64's headers; they are checked from that build once it is
# configured.
windows=build/windows
if [ -f "$windows/compile_commands.json" ]; then
  compiler=$(sed -n 's/^ *"command": "\([^ ]*\) .*/\1/p' \
    "$windows/compile_commands.json" | head -n 1)
  # clang finds mingw-w64's C headers by the compiler's name, but not the
  # C++ library of Debian's -posix compiler.
  mapfile -t includes < <(echo | "$compiler" -xc++ -E -v - 2>&1 |
    sed -n '/#include <...> search starts here:/,/End of search list./p' |
    sed -n 's/^ \(.*\/c++.*\)$/--extra-arg=-isystem\1/p')
  mapfile -t windows_units < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' \
    "$windows/compile_commands.json" | grep "^$PWD/" | grep -v "^$PWD/build/" |
    sort -u |
    comm -23 - <(printf '%s\n' "${units[@]}"))
  echo "clang-tidy: ${#windows_units[@]} files of the windows build"
  if ! printf '%s\n' "${windows_units[@]}" | xargs -P "$jobs" -n 1 \
      "$clang_tidy" -p "$windows" --quiet --extra-arg=-w "${includes[@]}" \
      >"$log" 2>&1; then
    status=1
  fi
  grep -v ' warnings\{0,1\} generated\.$' "$log" || true
fi

if [ "$status" -ne 0 ]; then
  echo "style check failed; scripts/check-style.sh --fix reformats the tree" >&2
fi
exit $status
