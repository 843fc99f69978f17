#!/usr/bin/env bash
# Packs the windows build into its .zip and checks it: one folder with the
# two programs, the README, the licence and the manual pages as text; the
# programs 64-bit, linked statically (no DLL but the system's own); then
# runs them from the unpacked folder under wine on a copy of the sample
# project.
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

expected="LICENSE.txt README.md modset.exe modset.txt objrub.exe objrub.txt"
found=$(cmake -E tar tf "$zip" | sed "s|^$folder/||" | grep -v '^$' | sort | xargs)
[ "$found" = "$expected" ] ||
  fail "the archive holds '$found', not '$expected' in $folder/"

(cd "$scratch" && cmake -E tar xf "$(cd - >/dev/null && pwd)/$zip")
unpacked="$scratch/$folder"
for program in objrub modset; do
  exe="$unpacked/$program.exe"
  file -b "$exe" | grep -q "PE32+ executable (console) x86-64" ||
    fail "$program.exe is not a 64-bit console program: $(file -b "$exe")"
  # Only DLLs that every Windows has: the C and C++ run-times are inside.
  others=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' |
    grep -viE '^(kernel32|msvcrt|shell32|user32|advapi32|ntdll)\.dll$' || true)
  [ -z "$others" ] || fail "$program.exe needs $others"
done
for page in objrub modset; do
  text="$unpacked/$page.txt"
  grep -q "^NAME" "$text" || fail "$page.txt is no rendered manual page"
  # Plain text for any editor: no overstriking, no escape sequences, and
  # CR LF line ends.
  if LC_ALL=C grep -q $'[\b\x1b]' "$text"; then
    fail "$page.txt holds control sequences"
  fi
  [ "$(grep -c $'\r$' "$text")" -eq "$(wc -l <"$text")" ] ||
    fail "$page.txt does not end every line with CR LF"
done

prefix=$PWD/build/windows/wine-prefix
[ -d "$prefix" ] || tests/windows/make_wine_prefix.sh "$prefix"
wine() { env WINEPREFIX="$prefix" WINEDEBUG=-all /usr/lib/wine/wine64 "$@"; }
version=$(wine "$unpacked/objrub.exe" --version)
echo "unpacked: $version"
mkdir "$scratch/project"
cp -r examples/sample "$scratch/project/sample"
(cd "$scratch/project" && wine "$unpacked/objrub.exe" sample >"$scratch/objrub.out") ||
  fail "objrub.exe failed on the sample project"
grep -q $'^Using SAMPLE\\\\\\*\\.MAK\r$' "$scratch/objrub.out" ||
  fail "objrub.exe did not report the sample project: $(cat "$scratch/objrub.out")"
(cd "$scratch/project" && wine "$unpacked/modset.exe" /1 sample >"$scratch/modset.out") ||
  fail "modset.exe failed on the sample project"
grep -q "UPDATED" "$scratch/modset.out" ||
  fail "modset.exe changed nothing: $(cat "$scratch/modset.out")"
echo "windows package: the programs run from the unpacked folder"
