#!/usr/bin/env bash
# Holds the documents to the source as it is: the README's quick start is
# its two commands; every preset the documents name exists as what they
# call it with; every path they name in the tree is there, and every script
# can run; every step of scripts/test.sh they name is one; every ctest
# example finds tests in this build; every link between them leads to a
# file and a heading of it, also in the documents as the package installs
# them; and the table of test programs in CONTRIBUTING.md names exactly
# the suites each built program holds.
#
#   documents_check.sh SOURCE_DIR CMAKE CTEST BUILD_DIR INSTALLED_DOCS
#                      NAME=PROGRAM...
#
# INSTALLED_DOCS is the folder of the documents as the package installs
# them; BUILD_DIR the tree whose tests the ctest examples must find.
set -uo pipefail

source_dir=$1
cmake=$2
ctest=$3
build_dir=$4
installed_docs=$5
shift 5
cd "$source_dir" || exit 1
documents=(README.md CONTRIBUTING.md docs/host.md bench/README.md
  tests/surroundings/README.md)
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

# The commands the documents show: each code span, and each line of a
# fenced block without its comment, as "document:line:command".
commands() {
  awk '/^```/ { fenced = !fenced; next }
       fenced { sub(/[ \t]+#.*$/, ""); print FILENAME ":" FNR ":" $0; next }
       { line = $0
         while (match(line, /`[^`]+`/)) {
           print FILENAME ":" FNR ":" substr(line, RSTART + 1, RLENGTH - 2)
           line = substr(line, RSTART + RLENGTH)
         } }' "$@"
}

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

# Paths in the tree, as the documents' commands and code spans name them
# from its root: a file, a folder, a file's name without its ending
# (tests/expected_trace) or a pattern (tests/reference_model.*). A script
# must be able to run.
folders='scripts|bench|tests|fuzz|common|objrub|modset|cmake|man|packaging|examples|docs'
while IFS=: read -r document line path; do
  path=${path%.}
  if [[ $path == *.sh || $path == .ci/run ]]; then
    [ -x "$path" ] || fail "$document:$line: $path is not an executable file"
  elif ! [ -e "$path" ] && ! compgen -G "$path" >/dev/null &&
    ! compgen -G "$path.*" >/dev/null; then
    fail "$document:$line: $path is not in the tree"
  fi
done < <(commands "${documents[@]}" |
  grep -oP "^[^:]+:[0-9]+:|(?<![\w./~\$-])(\.ci/run|($folders)/[\w./*+-]*)" |
  awk '/:$/ { at = $0; next } { print at $0 }' | sort -u)

# The steps of scripts/test.sh that a command names.
steps=" $(scripts/test.sh --list | xargs) "
while IFS=: read -r document line command; do
  for word in ${command#*scripts/test.sh}; do
    case $word in -* | *=*) continue ;; esac
    [[ $steps == *" $word "* ]] ||
      fail "$document:$line: scripts/test.sh has no step $word (--list names them)"
  done
done < <(commands "${documents[@]}" | grep -E ':[^:]*scripts/test\.sh( |$)')

# Each ctest example finds tests in this build: its -R and -L as it gives
# them. The cross builds' examples are for trees this machine cannot list.
while IFS=: read -r document line command; do
  mapfile -t words < <(xargs printf '%s\n' <<<"${command#*ctest }")
  preset='' selection=()
  for ((i = 0; i < ${#words[@]}; i++)); do
    case ${words[i]} in
      --preset) preset=${words[i + 1]} ;;
      -R | -L | -E | -LE) selection+=("${words[i]}" "${words[i + 1]}") ;;
    esac
  done
  [ ${#selection[@]} -gt 0 ] || continue
  case $preset in aarch64 | windows) continue ;; esac
  found=$("$ctest" --test-dir "$build_dir" -N "${selection[@]}" |
    sed -n 's/^Total Tests: //p')
  [ "${found:-0}" -gt 0 ] ||
    fail "$document:$line: $command finds no test"
done < <(commands "${documents[@]}" | grep -E ':[^:]*ctest --preset ')

# The links of a document: "line<TAB>target", a link's words perhaps over
# two lines; none from a fenced block, whose lines stay as empty ones.
links() {
  awk '/^```/ { fenced = !fenced; print ""; next }
       { print fenced ? "" : $0 }' "$1" |
    awk '{ text = text $0 "\n" }
         END {
           line = 1
           while (match(text, /\[[^]]*\]\([^)]*\)/)) {
             before = substr(text, 1, RSTART - 1)
             line += gsub(/\n/, "", before)
             link = substr(text, RSTART, RLENGTH)
             text = substr(text, RSTART + RLENGTH)
             inside = link
             sub(/^\[[^]]*\]\(/, "", link)
             print line "\t" substr(link, 1, length(link) - 1)
             line += gsub(/\n/, "", inside)
           }
         }'
}
# The anchors of a document's headings, as GitHub makes them.
anchors() {
  awk '/^```/ { fenced = !fenced; next }
       !fenced && /^#+ / {
         sub(/^#+ /, ""); $0 = tolower($0)
         gsub(/[^a-z0-9 _-]/, ""); gsub(/ /, "-"); print
       }' "$1"
}
# Every link of `document`, which lies in `folder`, leads to a file there
# and to a heading of it.
check_links() {
  local document=$1 folder=$2 line target path anchor
  while IFS=$'\t' read -r line target; do
    case $target in [a-z]*:*) continue ;; esac
    path=${target%%#*}
    anchor=${target#"$path"}
    anchor=${anchor#\#}
    if [ -z "$path" ]; then
      path=$document
    else
      path=$folder/$path
    fi
    if ! [ -e "$path" ]; then
      fail "$document:$line: the link $target leads to no file"
    elif [ -n "$anchor" ] && ! grep -qxF "$anchor" < <(anchors "$path"); then
      fail "$document:$line: the link $target leads to no heading of $path"
    fi
  done < <(links "$document")
}
for document in "${documents[@]}"; do
  check_links "$document" "$(dirname "$document")"
done
# As installed, the documents lie side by side and link only to each other.
if ! [ -f "$installed_docs/README.md" ]; then
  fail "$installed_docs/README.md is missing: the build makes it"
else
  for document in "$installed_docs"/*.md; do
    check_links "$document" "$installed_docs"
  done
fi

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
