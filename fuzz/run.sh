#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (the fuzz preset) and runs each
# for a bounded time, starting from the sample project's files. Any crash,
# sanitizer report or mismatch with the reference stops the target, keeps
# the input under build/fuzz/findings/ and makes this script fail.
#
#   fuzz/run.sh [seconds per target] [target...]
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

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" >/dev/null

findings=build/fuzz/findings
mkdir -p "$findings"
status=0
for target in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$target
  mkdir -p "$corpus"
  # The first byte of a line scanner input picks the read size (0: whole
  # blocks); of a modset input, the switch and the kind of file (1: /1 on a
  # makefile, 3: /1 on a status file); of a fault input, the first four
  # pick the tool, the call, the error and when; of a line text input, the
  # read size, which line's text is looked for and where the search starts.
  # Besides the sample's files, inputs that expand into what only long
  # files hold (fuzz/expanded_input.h): a line past the longest a line may
  # be, a hole between markers of one block, and markers over many reads.
  expanded=build/fuzz/expanded
  mkdir -p "$expanded"
  printf '#$(OBJS)\r\n\376\001\377\177x\r\n#$(OBJS)\r\n' \
    >"$expanded/LONG-LINE.MAK"
  printf '#$(OBJS)\r\n#$(OBJS)\r\n\375\377\037\000\r\n#$(OBJS)\r\n#$(OBJS)\r\nEND\r\n' \
    >"$expanded/HOLE.MAK"
  printf '\376\012\377\005#$(OBJS)\r\n' >"$expanded/MANY.MAK"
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
  echo "== $target for ${seconds}s"
  if ! "build/fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -max_len=40000 -dict=fuzz/pwb.dict -print_final_stats=1 \
      -artifact_prefix="$findings/$target-" "$corpus" >"$log" 2>&1; then
    echo "$target FOUND A FAULT; input kept in $findings/" >&2
    tail -n 40 "$log" >&2
    status=1
    continue
  fi
  grep -E '^stat::number_of_executed_units|^Done' "$log" | sed "s/^/  /"
done
exit $status
