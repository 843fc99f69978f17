#!/usr/bin/env bash
# Packs the windows build into its .zip and checks it: one folder with the
# two programs, the Windows README, the licence and the manual pages as CR
# LF text, and the sample project; the programs 64-bit, linked statically
# (no DLL but the system's own), with a version resource; then runs them
# from the unpacked folder under wine on its sample project, and checks
# that the documents show what they print, standard error included.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "windows package check failed: $*" >&2
  exit 1
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

packages=build/windows/packages
rm -rf "$packages"
cpack --preset windows >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log" >&2
  fail "cpack failed"
}
zip=$(echo "$packages"/*.zip)
folder=$(basename "$zip" .zip)
echo "built $(basename "$zip")"

expected="LICENSE.txt README.txt modset.exe modset.txt objrub.exe objrub.txt"
expected="$expected sample/CALC.MAK sample/CALC.STS sample/HELLO.MAK"
expected="$expected sample/HELLO.STS sample/TERMIO.MAK sample/TERMIO.STS"
found=$(cmake -E tar tf "$zip" | sed "s|^$folder/||" | grep -v '/$' | grep -v '^$' |
  LC_ALL=C sort | xargs)
[ "$found" = "$expected" ] ||
  fail "the archive holds '$found', not '$expected' in $folder/"

(cd "$scratch" && cmake -E tar xf "$(cd - >/dev/null && pwd)/$zip")
unpacked="$scratch/$folder"
version=$(sed -n 's/^project(pwbtools VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
for program in objrub modset; do
  exe="$unpacked/$program.exe"
  file -b "$exe" | grep -q "PE32+ executable (console) x86-64" ||
    fail "$program.exe is not a 64-bit console program: $(file -b "$exe")"
  # Only DLLs that every Windows has: the C and C++ run-times are inside.
  others=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' |
    grep -viE '^(kernel32|msvcrt|shell32|user32|advapi32|ntdll)\.dll$' || true)
  [ -z "$others" ] || fail "$program.exe needs $others"
  # The version resource, whose strings are UTF-16.
  # Read from a process substitution: grep -q leaves at its first match,
  # and the writer's broken pipe would fail a pipeline under pipefail.
  grep -qx "$version" < <(strings -el "$exe" | grep -A1 -x ProductVersion) ||
    fail "$program.exe has no version resource naming $version"
done
# Text for any Windows editor: CR LF line ends, no overstriking, no escape
# sequences, nothing of the POSIX host.
for text in README.txt LICENSE.txt objrub.txt modset.txt; do
  path="$unpacked/$text"
  if LC_ALL=C grep -q $'[\b\x1b]' "$path"; then
    fail "$text holds control sequences"
  fi
  [ "$(grep -c $'\r$' "$path")" -eq "$(wc -l <"$path")" ] ||
    fail "$text does not end every line with CR LF"
  if grep -qiE '/usr/|case-sensitive|chmod|\$ (objrub|modset)' "$path"; then
    fail "$text speaks of the POSIX host: $(grep -iE '/usr/|case-sensitive|chmod|\$ (objrub|modset)' "$path" | head -3)"
  fi
done
for page in objrub modset; do
  grep -q "^NAME" "$unpacked/$page.txt" || fail "$page.txt is no rendered manual page"
done

prefix=$PWD/build/windows/wine-prefix
[ -d "$prefix" ] || tests/windows/make_wine_prefix.sh "$prefix"
wine() { env WINEPREFIX="$prefix" WINEDEBUG=-all /usr/lib/wine/wine64 "$@"; }
echo "unpacked: $(wine "$unpacked/objrub.exe" --version | tr -d '\r')"

# A document without trailing blanks or CR, as it is compared.
plain() { sed -e 's/\r$//' -e 's/ *$//' "$1"; }
# Whether document $1 shows command $3 and what it printed, file $4, as an
# example indented by $2 blanks.
shows_example() {
  local document=$1 indent=$2 command=$3 output=$4 block
  block=$( (printf 'C:\\Work> %s\n' "$command"; plain "$output") |
    sed "s/^\(.\)/$(printf "%${indent}s")\1/")
  [[ "$(plain "$document")" == *"$block"* ]]
}

# The sample from the program's folder, as a user without Path runs it;
# the failure on a fresh copy whose HELLO.MAK is read-only.
mkdir "$scratch/fresh"
cp -r "$unpacked/sample" "$scratch/fresh/sample"
chmod a-w "$scratch/fresh/sample/HELLO.MAK"
(cd "$unpacked" && wine objrub.exe sample >"$scratch/objrub.out") ||
  fail "objrub.exe failed on the sample project"
(cd "$unpacked" && wine modset.exe /1 sample >"$scratch/modset.out") ||
  fail "modset.exe failed on the sample project"
status=0
(cd "$scratch/fresh" && wine "$unpacked/objrub.exe" sample >"$scratch/failure.out" \
  2>"$scratch/failure.err") || status=$?
[ "$status" -eq 255 ] || fail "objrub.exe on a read-only makefile ended with $status"
grep -q $'^Using SAMPLE\\\\\\*\\.MAK\r$' "$scratch/objrub.out" ||
  fail "objrub.exe did not report the sample project: $(cat "$scratch/objrub.out")"
grep -q "UPDATED" "$scratch/modset.out" ||
  fail "modset.exe changed nothing: $(cat "$scratch/modset.out")"
# The documents show what the programs print on Windows.
shows_example "$unpacked/README.txt" 2 "objrub sample" "$scratch/objrub.out" ||
  fail "README.txt does not show what objrub sample prints"
shows_example "$unpacked/README.txt" 2 "modset /1 sample" "$scratch/modset.out" ||
  fail "README.txt does not show what modset /1 sample prints"
shows_example "$unpacked/README.txt" 2 "objrub sample" "$scratch/failure.out" ||
  fail "README.txt does not show the failure objrub sample prints"
shows_example "$unpacked/objrub.txt" 7 "objrub sample" "$scratch/objrub.out" ||
  fail "objrub.txt does not show what objrub sample prints"
shows_example "$unpacked/modset.txt" 7 "modset /1 sample" "$scratch/modset.out" ||
  fail "modset.txt does not show what modset /1 sample prints"

# What the programs write on standard error, each line as the documents
# show it: whole on a line of its own, or, with mentions, anywhere in the
# running text.
shows_lines() {
  local document=$1 indent=$2 errors=$3 line
  [ -s "$errors" ] || fail "nothing on standard error for $(basename "$document") to show"
  while IFS= read -r line; do
    grep -qxF "$(printf "%${indent}s")$line" < <(plain "$document") ||
      fail "$(basename "$document") does not show the line: $(printf '%q' "$line")"
  done < <(plain "$errors")
}
collapsed() { tr -d '\r' <"$1" | tr -s ' \n' '  '; }
mentions() {
  local document=$1 text=$2
  [[ "$(collapsed "$document")" == *"$text"* ]] ||
    fail "$(basename "$document") does not say: $text"
}
# Runs program $1 with arguments in folder $2, standard error to $3.
errors_of() {
  local program=$1 folder=$2 errors=$3
  shift 3
  (cd "$folder" && wine "$unpacked/$program.exe" "$@" >/dev/null 2>"$errors") || true
}
# The failure in words after the key wait, as a console window shows it.
grep -q $'\r$' "$scratch/failure.err" ||
  fail "objrub.exe ends its lines on standard error without CR LF"
shows_lines "$unpacked/README.txt" 2 "$scratch/failure.err"
grep -qxF "  Hit any key to return to system" <(plain "$unpacked/README.txt") ||
  fail "README.txt does not show the key wait"
errors_of objrub "$scratch" "$scratch/missing.err" nowhere
shows_lines "$unpacked/README.txt" 2 "$scratch/missing.err"
# The manuals' failures in words, and the notes on line ends, on a
# project of their own.
mkdir -p "$scratch/words/PROJ"
printf 'x\r\n#$(OBJS)\r\n' >"$scratch/words/PROJ/CALC.MAK"
printf 'DEBUG = 0\r\n' >"$scratch/words/PROJ/HELLO.MAK"
printf '    build: macro DEBUG "0"\r\n' >"$scratch/words/PROJ/HELLO.STS"
chmod a-w "$scratch/words/PROJ/CALC.MAK" "$scratch/words/PROJ/HELLO.STS"
errors_of objrub "$scratch/words" "$scratch/objrub.err" PROJ
shows_lines "$unpacked/objrub.txt" 7 "$scratch/objrub.err"
errors_of modset "$scratch/words" "$scratch/modset.err" /1 PROJ
shows_lines "$unpacked/modset.txt" 7 "$scratch/modset.err"
chmod -R u+w "$scratch/words"
rm -r "$scratch/words/PROJ"
mkdir "$scratch/words/PROJ"
printf 'x\n#$(OBJS)\n' >"$scratch/words/PROJ/CALC.MAK"
printf 'x\r#$(OBJS)\r' >"$scratch/words/PROJ/HELLO.MAK"
printf 'x\r#$(OBJS)\n' >"$scratch/words/PROJ/TERMIO.MAK"
errors_of objrub "$scratch/words" "$scratch/notes.err" PROJ
[ "$(wc -l <"$scratch/notes.err")" -eq 3 ] ||
  fail "objrub.exe did not name three files' line ends: $(cat "$scratch/notes.err")"
for page in objrub modset; do
  while IFS= read -r note; do
    note=${note/objrub:/$page:}
    # The example names CALC.MAK; the other two kinds are said in words.
    case $note in
      *CALC.MAK*) mentions "$unpacked/$page.txt" "$note" ;;
      *) mentions "$unpacked/$page.txt" "${note#*: *: }" ;;
    esac
  done < <(plain "$scratch/notes.err")
done
sed -e 's/PROJ\\/SAMPLE\\/' "$scratch/notes.err" | head -2 >"$scratch/readme-notes.err"
shows_lines "$unpacked/README.txt" 2 "$scratch/readme-notes.err"
echo "windows package: the programs run from the unpacked folder, as its documents show, standard error included"
