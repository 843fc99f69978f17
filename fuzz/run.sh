#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (the fuzz preset) and runs each
# for a bounded time, starting from the sample project's files. Any crash,
# sanitizer report or mismatch with the reference stops the target, keeps
# the input under build/fuzz/findings/ and makes this script fail.
#
#   fuzz/run.sh [seconds per target] [target...]
#
# The targets run side by side, as many at once as JOBS says (the cores,
# by default).
#
# Longer runs: fuzz/run.sh 3600, or run a target by hand on a corpus of
# your own, e.g. build/fuzz/fuzz/objrub_rewrite_fuzz -dict=fuzz/pwb.dict DIR
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=()
  for source in fuzz/*_fuzz.cc; do
    targets+=("$(basename "$source" .cc)")
  done
fi

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" >/dev/null

findings=build/fuzz/findings
mkdir -p "$findings"
# Besides the sample's files, the seeds hold inputs that expand into what
# only long files hold (fuzz/expanded_input.h): a line past the longest a
# line may be, a hole between markers of one block, and markers over many
# reads.
expanded=build/fuzz/expanded
mkdir -p "$expanded"
printf '#$(OBJS)\r\n\376\001\377\177x\r\n#$(OBJS)\r\n' \
  >"$expanded/LONG-LINE.MAK"
printf '#$(OBJS)\r\n#$(OBJS)\r\n\375\377\037\000\r\n#$(OBJS)\r\n#$(OBJS)\r\nEND\r\n' \
  >"$expanded/HOLE.MAK"
printf '\376\012\377\005#$(OBJS)\r\n' >"$expanded/MANY.MAK"

# Seeds a target's corpus, then runs it for its time; its output goes to
# its log.
fuzz_target() {
  local target=$1 corpus seed log
  corpus=build/fuzz/corpus/$target
  mkdir -p "$corpus"
  # The first byte of a line scanner input picks the read size (0: whole
  # blocks); of a modset input, the switch and the kind of file (1: /1 on a
  # makefile, 3: /1 on a status file); of a fault input, the first four
  # pick the tool, the call, the error and when; of a line text input, the
  # read size, which line's text is looked for and where the search starts.
  for sample in examples/sample/* "$expanded"/*; do
    seed="$corpus/seed-$(basename "$sample")"
    case "$target:$sample" in
      objrub_rewrite_fuzz:*) cp "$sample" "$seed" ;;
      modset_rewrite_fuzz:*.STS) { printf '\3'; cat "$sample"; } >"$seed" ;;
      modset_rewrite_fuzz:*) { printf '\1'; cat "$sample"; } >"$seed" ;;
      fault_fuzz:*) { printf '\1\6\0\0'; cat "$sample"; } >"$seed" ;;
      line_text_fuzz:*) { printf '\0\0\0'; cat "$sample"; } >"$seed" ;;
      *) { printf '\0'; cat "$sample"; } >"$seed" ;;
    esac
  done
  log=build/fuzz/$target.log
  "build/fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len=40000 -dict=fuzz/pwb.dict -print_final_stats=1 \
    -artifact_prefix="$findings/$target-" "$corpus" >"$log" 2>&1
}

# The targets run side by side, JOBS of them at once (the cores, by
# default): each is one process on one core, for a time, not a count.
declare -A running=()
status=0
report() {
  local target=$1 result=$2 log=build/fuzz/$1.log
  echo "== $target for ${seconds}s"
  if [ "$result" -ne 0 ]; then
    echo "$target FOUND A FAULT; input kept in $findings/" >&2
    tail -n 40 "$log" >&2
    status=1
    return
  fi
  grep -E '^stat::number_of_executed_units|^Done' "$log" | sed "s/^/  /"
}
for target in "${targets[@]}"; do
  while [ ${#running[@]} -ge "$jobs" ]; do
    result=0
    wait -n -p finished || result=$?
    report "${running[$finished]}" "$result"
    unset "running[$finished]"
  done
  fuzz_target "$target" &
  running[$!]=$target
done
while [ ${#running[@]} -gt 0 ]; do
  result=0
  wait -n -p finished || result=$?
  report "${running[$finished]}" "$result"
  unset "running[$finished]"
done
exit $status
