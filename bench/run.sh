#!/usr/bin/env bash
# Measures objrub and modset against what a user would reach for instead
# (wc -l for the bare cost of reading the lines, sed -i and perl -pi for the
# same edit), on workloads made from a fixed seed, and prints for each pair
# the median and the range of the time ratio, the peak memory, and the
# instructions per input byte.
#
#   bench/run.sh [--dir DIR] [--runs N] [--size MIB] [--files N] [--quick]
#
#   --dir DIR    where the workloads go (default: $TMPDIR or /tmp, in
#                pwb-bench); it needs about 5 times --size of free space
#   --runs N     rounds of every comparison (default 5)
#   --size MIB   size of the two large makefiles (default 1024)
#   --files N    makefiles in the directory workload (default 10000)
#   --quick      a small trial: 64 MiB, 1000 files, 3 rounds
#
# Every command runs on its own fresh copy of its workload, synced to disk
# first so that no write-back of the copy falls into the measurement; the
# two commands of a pair take turns going first. All commands run with
# LC_ALL=C, so that sed and perl handle bytes, as the tools do.
#
# Needs: cmake, a C++20 compiler, GNU sed, perl, coreutils; Google
# Benchmark (libbenchmark-dev) for the micro-benchmarks, valgrind or a
# working `perf stat` for the instruction counts. bench/install-deps.sh
# installs them on Debian.
set -euo pipefail
shopt -s nullglob
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
work=${TMPDIR:-/tmp}/pwb-bench
runs=5
size_mib=1024
files=10000
while [ $# -gt 0 ]; do
  case $1 in
    --dir) work=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --size) size_mib=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --quick) size_mib=64; files=1000; runs=3; shift ;;
    -h|--help) sed -n '2,26p' "$0"; exit 0 ;;
    *) echo "bench/run.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
size=$((size_mib * 1024 * 1024))
# The instruction counts run under valgrind, some fifty times slower: on a
# makefile of 64 MiB at most, and given per byte.
count_size=$(( size < 64 * 1024 * 1024 ? size : 64 * 1024 * 1024 ))

for tool in cmake sed perl wc dd cp awk sort stat df sync nproc; do
  command -v "$tool" >/dev/null || { echo "bench/run.sh needs $tool" >&2; exit 1; }
done
sed --version 2>/dev/null | grep -q GNU ||
  { echo "bench/run.sh needs GNU sed (for sed -i and 0,/re/)" >&2; exit 1; }

echo "== Building (preset bench)"
jobs=$(nproc); [ "$jobs" -gt 8 ] && jobs=8
mkdir -p "$root/build"
build_log=$root/build/bench-build.log
if ! { cmake --preset bench && cmake --build --preset bench -j "$jobs"; } \
    >"$build_log" 2>&1; then
  tail -n 30 "$build_log" >&2
  echo "bench/run.sh: the build failed; see $build_log" >&2
  exit 1
fi
bin=$root/build/bench
objrub=$bin/objrub/objrub
modset=$bin/modset/modset
measure=$bin/bench/pwb_measure
workload=$bin/bench/pwb_workload
have_modset=0; [ -x "$modset" ] && have_modset=1

mkdir -p "$work"
work=$(cd "$work" && pwd)
pristine=$work/pristine
# Pristine workloads of 3 large makefiles and the directory, plus one copy
# being worked on and the copy sed makes beside it.
status_mib=$(( files * 12 / 1024 + 16 ))
need_mib=$(( 5 * size_mib + 2 * status_mib + 2 * (count_size >> 20) ))
free_mib=$(( $(df -Pk "$work" | awk 'NR == 2 { print $4 }') / 1024 ))
echo "== Workloads in $work: $free_mib MiB free, about $need_mib MiB needed"
if [ "$free_mib" -lt "$need_mib" ]; then
  echo "Not enough free space in $work; choose another place with --dir," >&2
  echo "or smaller workloads with --size." >&2
  exit 1
fi

# Every makefile and status file gets the same old time stamp, so that a
# run that rewrites one shows in its modification time.
old_stamp=946684800
stamp=$pristine/.made-by
wanted_stamp="$(cksum < "$workload") $size $files $count_size"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$wanted_stamp" ]; then
  echo "== Generating the workloads (fixed seed)"
  rm -rf "$pristine"
  mkdir -p "$pristine"/{p1,p1-clean,p1-count,p2,p3,small}
  "$workload" p1 "$pristine/p1" "$size"
  "$workload" p1 "$pristine/p1-count" "$count_size"
  "$workload" p2 "$pristine/p2" "$files"
  "$workload" p3 "$pristine/p3" "$size"
  "$workload" p3 "$pristine/small" 2048
  # P1 after a cleaning: the same lines, no marker left, so objrub only
  # reads it.
  cp "$pristine/p1/BIG.MAK" "$pristine/p1-clean/BIG.MAK"
  (cd "$pristine/p1-clean" && "$objrub" >/dev/null)
  find "$pristine" -type f -exec touch -d "@$old_stamp" {} +
  echo "$wanted_stamp" > "$stamp"
fi

# The edits, for files with CR LF line ends.
sed_objs='s/^#\$(OBJS)\r$/        \r/'
perl_objs='s/^#\$\(OBJS\)\r$/        \r/'
sed_debug_mak='0,/^DEBUG = 0\r$/s//DEBUG = 1\r/'
sed_debug_sts='0,/^    build: macro DEBUG "0"\r$/s//    build: macro DEBUG "1"\r/'

run_dir=$work/run
kept_dir=$work/kept

# Sets CMD to the command called $1, in the current directory.
command_for() {
  local makefiles=(*.MAK) statusfiles=(*.STS)
  case $1 in
    objrub) CMD=("$objrub") ;;
    modset) CMD=("$modset" /1) ;;
    wc) CMD=(wc -l "${makefiles[@]}") ;;
    dd) CMD=(dd if=BIG.MAK of=/dev/null bs=8192 status=none) ;;
    sed-objs) CMD=(sed -i "$sed_objs" "${makefiles[@]}") ;;
    perl-objs) CMD=(perl -pi -e "$perl_objs" "${makefiles[@]}") ;;
    sed-debug) CMD=(sed -i -e "$sed_debug_mak" -e "$sed_debug_sts"
                    "${makefiles[@]}" "${statusfiles[@]}") ;;
    *) echo "no command $1" >&2; exit 2 ;;
  esac
}

results=$work/results.txt
: > "$results"

# run_one ROUND PAIR SIDE WORKLOAD COMMAND: times COMMAND on a fresh copy
# of WORKLOAD and records
# "ROUND PAIR SIDE COMMAND WORKLOAD SECONDS PEAK-KIB".
run_one() {
  local round=$1 pair=$2 side=$3 load=$4 name=$5 seconds peak code
  rm -rf "$run_dir"
  cp -a "$pristine/$load" "$run_dir"
  sync
  (cd "$run_dir" && command_for "$name" && "$measure" "${CMD[@]}" < /dev/null) \
    > "$work/one.txt" || { echo "bench/run.sh: $name failed" >&2; exit 1; }
  read -r seconds peak code < "$work/one.txt"
  if [ "$code" != 0 ]; then echo "bench/run.sh: $name exited with $code" >&2; exit 1; fi
  echo "$round $pair $side $name $load $seconds $peak" >> "$results"
}

# The same edit made by both commands of a pair leaves the same bytes.
check_same_edit() {
  local pair=$1 first=$2 second=$3
  if ! diff -r -q "$kept_dir" "$run_dir" >/dev/null; then
    echo "bench/run.sh: $first and $second did not make the same edit ($pair)" >&2
    exit 1
  fi
}

# How many makefiles of the run directory objrub left with their old time
# stamp, against how many of them held no marker.
check_time_stamps() {
  local unmarked untouched
  unmarked=$(cd "$pristine/p2" && grep -L -a $'^#$(OBJS)\r$' -- *.MAK | wc -l)
  untouched=$(cd "$run_dir" && stat -c '%Y' -- *.MAK | grep -c "^$old_stamp\$" || true)
  stamps_note="objrub kept the time stamp of $untouched makefiles; $unmarked held no marker"
  [ "$untouched" = "$unmarked" ] || { echo "bench/run.sh: $stamps_note" >&2; exit 1; }
}

# PAIR WORKLOAD-A COMMAND-A WORKLOAD-B COMMAND-B [same-edit] [time-stamps]
pairs=(
  "p1:objrub/wc-l p1 objrub p1 wc"
  "p1:objrub/sed-i p1 objrub p1 sed-objs same-edit"
  "p1:objrub/perl-pi p1 objrub p1 perl-objs same-edit"
  "p1:dd-8k/wc-l p1 dd p1 wc"
  "p1-clean:objrub/wc-l p1-clean objrub p1-clean wc"
  "p2:objrub/sed-i p2 objrub p2 sed-objs same-edit time-stamps"
  "p2:objrub/perl-pi p2 objrub p2 perl-objs same-edit"
)
if [ "$have_modset" = 1 ]; then
  pairs+=(
    "p3:modset/sed-i p3 modset p3 sed-debug same-edit"
    "p3:modset/small p3 modset small modset"
    "p2:modset/sed-i p2 modset p2 sed-debug same-edit"
  )
fi

stamps_note=""
for round in $(seq 1 "$runs"); do
  echo "== Round $round of $runs"
  for entry in "${pairs[@]}"; do
    read -r pair load_a name_a load_b name_b checks <<< "$entry"
    if [ $((round % 2)) = 1 ]; then
      order="a b"
    else
      order="b a"
    fi
    for side in $order; do
      if [ "$side" = a ]; then
        run_one "$round" "$pair" a "$load_a" "$name_a"
        if [ "$round" = 1 ] && [[ " $checks " == *" time-stamps "* ]]; then
          check_time_stamps
        fi
      else
        run_one "$round" "$pair" b "$load_b" "$name_b"
      fi
      if [ "$round" = 1 ] && [[ " $checks " == *" same-edit "* ]]; then
        if [ "$side" = "${order%% *}" ]; then
          rm -rf "$kept_dir"; mv "$run_dir" "$kept_dir"
        else
          check_same_edit "$pair" "$name_a" "$name_b"
        fi
      fi
    done
  done
done
rm -rf "$run_dir" "$kept_dir"

# Instructions of one command on a fresh copy of the counting workload.
instructions() {
  local load=$1 name=$2 out
  rm -rf "$run_dir"; cp -a "$pristine/$load" "$run_dir"
  out=$(cd "$run_dir" && command_for "$name" && {
    if [ "$counter" = perf ]; then
      perf stat -x, -e instructions:u "${CMD[@]}" 2>&1 >/dev/null | awk -F, '/instructions/ { print $1 }'
    else
      valgrind --tool=callgrind --callgrind-out-file=/dev/null "${CMD[@]}" 2>&1 >/dev/null |
        awk '/Collected :/ { print $4 }'
    fi
  })
  rm -rf "$run_dir"
  echo "$out"
}

counter=none
if command -v perf >/dev/null &&
   perf stat -x, -e instructions:u true 2>&1 | grep -q '^[0-9]'; then
  counter=perf
elif command -v valgrind >/dev/null; then
  counter=valgrind
fi
count_lines=()
if [ "$counter" != none ]; then
  echo "== Counting instructions ($counter, on a makefile of $((count_size >> 20)) MiB)"
  mkdir -p "$pristine/p1-count-clean"
  if [ ! -f "$pristine/p1-count-clean/BIG.MAK" ]; then
    cp "$pristine/p1-count/BIG.MAK" "$pristine/p1-count-clean/BIG.MAK"
    (cd "$pristine/p1-count-clean" && "$objrub" >/dev/null)
  fi
  for entry in "objrub p1-count" "objrub p1-count-clean" "wc p1-count"; do
    read -r name load <<< "$entry"
    n=$(instructions "$load" "$name")
    count_lines+=("$(awk -v n="$n" -v s="$count_size" -v c="$name" -v l="$load" \
      'BEGIN { printf "| %s on %s | %.2f |", c, l, n / s }')")
  done
fi

micro=""
if [ -x "$bin/bench/pwb_micro_benchmarks" ]; then
  echo "== Micro-benchmarks"
  micro=$("$bin/bench/pwb_micro_benchmarks" --benchmark_min_time=0.2 2>/dev/null |
          grep -E '^(scanLines|skipPlainLines|reportMakefiles)' || true)
fi

# The report.
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
echo
echo "Machine: $(nproc) cores${cpu:+, $cpu}; $(uname -sr); workloads on $(stat -f -c %T "$work")"
echo "P1: one makefile of $size_mib MiB, a marker about every 1000 lines;" \
     "P2: $files makefiles of 2 to 20 KiB with status files, one in ten marked;" \
     "P3: a makefile of $size_mib MiB with its DEBUG line third. $runs rounds."
echo
echo "| workload | A / B | time ratio, median (min–max) | A median | B median | target |"
echo "|---|---|---|---|---|---|"
for entry in "${pairs[@]}"; do
  read -r pair load_a name_a load_b name_b checks <<< "$entry"
  case $pair in
    p1:objrub/wc-l) target="≤ 2 (aim 1.5)" ;;
    p1:objrub/sed-i) target="≤ 0.05" ;;
    p2:objrub/sed-i) target="≤ 0.33" ;;
    p3:modset/small) target="about 1" ;;
    *) target="" ;;
  esac
  awk -v pair="$pair" -v target="$target" '
    function median(v, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j-1] > v[j]; j--) { t = v[j]; v[j] = v[j-1]; v[j-1] = t }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    $2 == pair && $3 == "a" { ta[$1] = $6 }
    $2 == pair && $3 == "b" { tb[$1] = $6 }
    END {
      n = 0
      for (r in ta) if (r in tb) { n++; ratio[n] = ta[r] / tb[r]; sa[n] = ta[r]; sb[n] = tb[r] }
      lo = hi = ratio[1]
      for (i = 1; i <= n; i++) { if (ratio[i] < lo) lo = ratio[i]; if (ratio[i] > hi) hi = ratio[i] }
      split(pair, p, ":")
      printf "| %s | %s | %.3f (%.3f–%.3f) | %.3f s | %.3f s | %s |\n", p[1], p[2], median(ratio, n), lo, hi, median(sa, n), median(sb, n), target
    }' "$results"
done
echo
echo "| command | workload | peak memory (largest of the rounds) |"
echo "|---|---|---|"
awk '{ key = $4 " | " $5; if ($7 > peak[key]) peak[key] = $7 }
     END { for (k in peak) printf "| %s | %.1f MiB |\n", k, peak[k] / 1024 }' "$results" | sort
if [ ${#count_lines[@]} -gt 0 ]; then
  echo
  echo "| command | instructions per input byte ($counter) |"
  echo "|---|---|"
  printf '%s\n' "${count_lines[@]}"
fi
[ -n "$stamps_note" ] && { echo; echo "P2: $stamps_note."; }
[ "$have_modset" = 1 ] || { echo; echo "modset is not built in this tree: its comparisons were left out."; }
if [ -n "$micro" ]; then
  echo
  echo "Micro-benchmarks (Google Benchmark):"
  echo "$micro"
fi
echo
echo "Raw times: $results"
