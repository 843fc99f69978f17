#!/usr/bin/env bash
# Renders each manual page with every warning on and fails on any warning,
# and checks that the page names the project's version. Exits 77 (skipped)
# when neither groff nor mandoc is installed.
set -euo pipefail

version=$1
shift

if command -v groff >/dev/null; then
  # Both forms of a page: for POSIX, and for the text manual on Windows.
  lint() {
    groff -ww -z -man -Tutf8 "$1" 2>&1
    groff -rwindows=1 -ww -z -man -Tutf8 "$1" 2>&1
  }
elif command -v mandoc >/dev/null; then
  lint() { mandoc -T lint -W warning "$1" 2>&1 || true; }
else
  echo "neither groff nor mandoc is installed: manual pages not checked"
  exit 77
fi

status=0
for page in "$@"; do
  warnings=$(lint "$page")
  if [ -n "$warnings" ]; then
    echo "$page:"
    echo "$warnings"
    status=1
  fi
  if ! head -n 1 "$page" | grep -q "\"pwbtools $version\""; then
    echo "$page: its title line does not name version $version"
    status=1
  fi
done
exit $status
