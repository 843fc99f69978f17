#!/usr/bin/env bash
# The Windows programs under wine and the POSIX programs give the same
# redirected report, byte for byte, the same standard error but for its
# line ends (CR LF on Windows), the same exit code and the same files, for
# the sample project and a table of edge directories. The directory texts are those on which the two hosts' rules
# agree: upper case (Windows raises the tail, POSIX keeps it as typed) and
# ending in a backslash (each host appends its own separator otherwise),
# with no blank inside one argument: wine's launcher puts such an argument
# in quotes the C run-time's way, doubling a backslash before the closing
# quote, and the Windows tools take their tail as typed (the Windows
# program tests give them raw tails of their own).
#   cross_host_test.sh WINE POSIX_DIR WINDOWS_DIR SAMPLE_DIR
# WINE is the command that runs a Windows program; POSIX_DIR and
# WINDOWS_DIR hold objrub/ and modset/ of each build. Exits with 77 when
# the POSIX programs are not built.
set -euo pipefail

read -r -a wine <<<"$1"
posix=$2
windows=$3
sample=$4
if [ ! -x "$posix/objrub/objrub" ] || [ ! -x "$posix/modset/modset" ]; then
  echo "no POSIX programs in $posix: build them first (cmake --build --preset ci)"
  exit 77
fi

scratch=$(mktemp -d)
trap 'chmod -R u+w "$scratch"; rm -rf "$scratch"' EXIT

lines() { printf '%s\r\n' "$@"; }

# The same project, twice over.
make_project() {
  local dir=$1
  mkdir -p "$dir/SAMPLE" "$dir/EDGE" "$dir/MY PROJ" "$dir/EMPTY" "$dir/FAIL"
  cp "$sample"/* "$dir/SAMPLE/"
  # The line layer's edges: a CR alone, a LF in a line's text, NUL bytes,
  # no line end at the end, a Ctrl-Z that ends the data, a long line.
  {
    lines "ORIGIN = PWB" '#$(OBJS)' "DEBUG = 0"
    printf '#$(OBJS)\rA\nB\r\n#$(O\0BJS)\r\n'
    printf '%0300d\r\n' 0
    printf '#$(OBJS)'
  } >"$dir/EDGE/Mixed.Mak"
  { lines '#$(OBJS)' "DEBUG = 1"; printf '\032#$(OBJS)\r\n'; } >"$dir/EDGE/lower.mak"
  lines "DEBUG = 0" '#$(OBJS)' >"$dir/EDGE/$(printf '\xc3\x9cBER.MAK')"
  lines "[shared-]" '    build: macro DEBUG "0"' >"$dir/EDGE/A.STS"
  lines '    build: macro DEBUG "1"' >"$dir/EDGE/B.STS"
  lines '    build: macro DEBUG "0"' >"$dir/EDGE/C.STS"
  lines "x" >"$dir/EDGE/NOTES.TXT"
  lines '#$(OBJS)' "DEBUG = 0" >"$dir/MY PROJ/P.MAK"
  # Read-only: no write bit on POSIX, the read-only attribute under wine.
  lines "x" >"$dir/FAIL/A.MAK"
  lines '#$(OBJS)' "DEBUG = 0" >"$dir/FAIL/B.MAK"
  chmod a-w "$dir/FAIL/B.MAK"
}

make_project "$scratch/posix"
make_project "$scratch/windows"

failures=0
# Runs one program with its arguments on both hosts, each in its own copy,
# and compares what they did. Standard output is a file, or with
# through_pipe=yes a pipe; with host_text=yes it is text for people, whose
# lines each host ends its own way.
through_pipe=no
host_text=no
run_in() {
  local dir=$1 output=$2 errors=$3
  shift 3
  if [ "$through_pipe" = yes ]; then
    (cd "$dir" && "$@" 2>"$errors" | cat >"$output"; exit "${PIPESTATUS[0]}")
  else
    (cd "$dir" && "$@" >"$output" 2>"$errors")
  fi
}
compare() {
  local program=$1
  shift
  local posix_code=0 windows_code=0
  run_in "$scratch/posix" "$scratch/posix.out" "$scratch/posix.err" \
    "$posix/$program/$program" "$@" || posix_code=$?
  run_in "$scratch/windows" "$scratch/windows.out" "$scratch/windows.err" \
    "${wine[@]}" "$windows/$program/$program.exe" "$@" || windows_code=$?
  local what="$program $*"
  [ "$through_pipe" = no ] || what="$what, through a pipe"
  if [ "$host_text" = yes ]; then
    # Text for people ends its lines the host's way: CR LF on Windows.
    if [ "$(grep -c $'\r$' "$scratch/windows.out")" -ne "$(wc -l <"$scratch/windows.out")" ]; then
      echo "FAIL $what: a line on Windows does not end in CR LF"
      failures=$((failures + 1))
    fi
    sed -i 's/\r$//' "$scratch/windows.out"
  fi
  if [ "$posix_code" -ne "$windows_code" ]; then
    echo "FAIL $what: exit code $posix_code on POSIX, $windows_code on Windows"
    failures=$((failures + 1))
  fi
  if ! cmp -s "$scratch/posix.out" "$scratch/windows.out"; then
    echo "FAIL $what: the reports differ"
    diff <(od -c "$scratch/posix.out") <(od -c "$scratch/windows.out") | head -20
    failures=$((failures + 1))
  fi
  # Lines on standard error end in CR LF on Windows, as its text does.
  if [ "$(grep -c $'\r$' "$scratch/windows.err")" -ne "$(wc -l <"$scratch/windows.err")" ]; then
    echo "FAIL $what: a line on Windows' standard error does not end in CR LF"
    failures=$((failures + 1))
  fi
  sed -i 's/\r$//' "$scratch/windows.err"
  if ! cmp -s "$scratch/posix.err" "$scratch/windows.err"; then
    echo "FAIL $what: standard error differs"
    diff "$scratch/posix.err" "$scratch/windows.err" | head -10
    failures=$((failures + 1))
  fi
  if ! diff -r "$scratch/posix" "$scratch/windows" >/dev/null; then
    echo "FAIL $what: the files differ"
    diff -r "$scratch/posix" "$scratch/windows" | head -10
    failures=$((failures + 1))
  fi
  echo "same: $what (exit $posix_code, $(wc -c <"$scratch/posix.out") bytes)"
}

# In this order: each run works on what the one before left.
compare objrub 'SAMPLE\'
compare objrub 'SAMPLE\'
compare modset /1 'SAMPLE\'
compare modset /0 'SAMPLE\\'
compare objrub './SAMPLE\'
compare objrub 'EDGE\'
compare modset /1 'EDGE\'
compare modset /1X 'EDGE\'
compare modset /0 'EDGE\'
compare objrub MY 'PROJ\'
compare modset /1 MY 'PROJ\'
compare objrub 'EMPTY\'
compare objrub 'NOWHERE\'
compare modset /1 'NOWHERE\'
compare objrub 'FAIL\'
compare modset /1 'FAIL\'
# A name longer than either system allows.
compare objrub "$(printf 'L%.0s' {1..300})\\"
compare modset /1 "$(printf 'L%.0s' {1..256})\\"
through_pipe=yes
compare modset /1 'SAMPLE\'
compare objrub 'FAIL\'
through_pipe=no
compare modset /2 'SAMPLE\'
compare modset
host_text=yes
compare objrub --version
compare modset --help
host_text=no

if [ "$failures" -ne 0 ]; then
  echo "$failures differences between the hosts"
  exit 1
fi
