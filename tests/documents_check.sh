#!/usr/bin/env bash
# Holds the documents to the source as it is: the README's quick start is
# its two commands, every preset the documents name exists as what they
# call it with, every script they name is there and can run, and the table
# of test programs in CONTRIBUTING.md names exactly the suites each built
# program holds.
#
#   documents_check.sh SOURCE_DIR CMAKE NAME=PROGRAM...
set -uo pipefail

source_dir=$1
cmake=$2
shift 2
cd "$source_dir" || exit 1
documents=(README.md CONTRIBUTING.md bench/README.md)
status=0
fail() {
  echo "$*" >&2
  status=1
}
for document in "${documents[@]}"; do
  [ -f "$document" ] || fail "$document is missing"
done

# The quick start: a fresh clone's two commands, nothing else in its block.
quick_start=$(awk '/^## Quick start$/ { on = 1; next }
                   on && /^## / { exit }
                   on && /^```sh$/ { block = 1; next }
                   block && /^```$/ { exit }
                   block { print }' README.md)
[ "$quick_start" = $'scripts/demo.sh\nscripts/test.sh' ] ||
  fail "README.md: the quick start's commands are not scripts/demo.sh and scripts/test.sh: $quick_start"

# Presets, by the command that uses them.
presets() {
  "$cmake" --list-presets=all 2>/dev/null | awk -v kind="$1" '
    /^Available / { on = ($2 == kind) ; next }
    on && /^  "/ { split($0, name, "\""); print name[2] }'
}
declare -A known
for kind in configure build test package; do
  known[$kind]=" $(presets "$kind" | xargs) "
done
while IFS=: read -r document line command name; do
  case $command in
    "cmake --build") kind=build ;;
    cmake) kind=configure ;;
    ctest) kind=test ;;
    cpack) kind=package ;;
  esac
  [[ ${known[$kind]} == *" $name "* ]] ||
    fail "$document:$line: $command --preset $name: there is no $kind preset $name"
done < <(grep -noE '(cmake --build|cmake|ctest|cpack) --preset [a-z0-9_-]+' \
  "${documents[@]}" | sed 's/ --preset /:/')

# The table of presets in CONTRIBUTING.md names every configure preset.
table=" $(awk '/^\| preset \| what it builds/ { on = 1; next }
               on && !/^\|/ { exit }
               on && /^\| `/ { split($0, cell, "`"); print cell[2] }' \
  CONTRIBUTING.md | xargs) "
for name in ${known[configure]}; do
  [[ $table == *" $name "* ]] ||
    fail "CONTRIBUTING.md: the table of presets does not name $name"
done
for name in $table; do
  [[ ${known[configure]} == *" $name "* ]] ||
    fail "CONTRIBUTING.md: the table of presets names $name, which is no preset"
done

# Scripts named by their path in the tree.
while IFS=: read -r document line path; do
  [ -x "$path" ] || fail "$document:$line: $path is not an executable file"
done < <(grep -noE '(\.ci/run|(scripts|bench|fuzz|tests)/[A-Za-z0-9_/.-]+\.sh)' \
  "${documents[@]}" | sort -u)

# The suites of each test program, as its table row names them and as
# the program lists them.
for entry in "$@"; do
  name=${entry%%=*}
  program=${entry#*=}
  row=$(grep -E "^\| \`$name\` \|" CONTRIBUTING.md)
  if [ -z "$row" ]; then
    fail "CONTRIBUTING.md: the table of test programs has no row for $name"
    continue
  fi
  named=$(cut -d'|' -f3 <<<"$row" | grep -oE '`[A-Za-z0-9_]+`' | tr -d '`' |
    sort -u)
  if ! listing=$("$program" --gtest_list_tests); then
    fail "$name --gtest_list_tests failed"
    continue
  fi
  # "Suite." or "Instance/Suite.", then perhaps a comment.
  held=$(grep -E '^[A-Za-z0-9_/]+\.( |$)' <<<"$listing" |
    sed -E 's/\..*$//; s|^.*/||' | sort -u)
  while read -r suite; do
    [ -n "$suite" ] &&
      fail "CONTRIBUTING.md: $name holds the suite $suite, which its row does not name"
  done < <(comm -13 <(echo "$named") <(echo "$held"))
  while read -r suite; do
    [ -n "$suite" ] &&
      fail "CONTRIBUTING.md: $name's row names $suite, which $name does not hold"
  done < <(comm -23 <(echo "$named") <(echo "$held"))
done

exit $status
