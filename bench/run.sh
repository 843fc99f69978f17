#!/usr/bin/env bash
# Measures objrub and modset against what a user would reach for instead
# (wc -l for the bare cost of reading the lines, sed -i and perl -pi for the
# same edit), against the floor of the machine (a 128 KiB read loop that
# finds the markers with memchr and writes each with one pwrite, or nearby
# ones in one pwrite: the merged floor), and optionally against an older
# build of the tools, on workloads made from a fixed seed with the shapes
# of PWB makefiles (comment lines among them), each in two shapes: the
# benchmark's own, whose comments draw rules of `#` and `-`, and one that
# draws few rules and puts more lines of the build aside, some of them in
# the marker's shape (`#$(SBRS)`), its workloads named with an "s-" before
# them. Prints for each pair the median and the range of the time ratio
# beside the workload's share of comment lines, of `#` bytes and of
# comment lines of the marker's shape, the peak memory (a listing of
# --count-files makefiles and status files among them), the system calls
# (strace -c -f) and the instructions per input byte.
#
#   bench/run.sh [--dir DIR] [--runs N] [--size MIB] [--files N]
#                [--marked-size MB] [--count-files N] [--before DIR]
#                [--cpus LIST] [--quick] [--file-systems] [--image-files N]
#
#   --dir DIR         where the workloads go (default: $TMPDIR or /tmp, in
#                     pwb-bench); it needs about 6 times --size of free space
#   --runs N          rounds of every comparison (default 5)
#   --size MIB        size of the large makefiles P1 and P3 (default 1024)
#   --files N         makefiles in the directory workload P2 (default 10000)
#   --marked-size MB  size of P4 and P5, in millions of bytes (default 100)
#   --count-files N   makefiles, each with a status file, of the workload
#                     that measures the memory a listing takes (default
#                     100000)
#   --before DIR      objrub and modset of an older build, in DIR or in its
#                     objrub/ and modset/ (a build tree): each is
#                     also measured against it, with the same edits and the
#                     same reports
#   --cpus LIST       run every timed command on these processors only (set
#                     by the timer itself before it starts the command, so
#                     that no taskset is timed with it), so that a busy
#                     machine moves it around less
#   --quick           a small trial: 64 MiB, 1000 files, 10 MB, 10000
#                     files in the count, 3 rounds
#   --file-systems    also P2 on a FAT32 and an NTFS disk image beside the
#                     workload directory's file system (bench/file_systems.sh)
#   --image-files N   makefiles of that P2 (default 1000)
#
# Every command runs on its own fresh copy of its workload, synced to disk
# first so that no write-back of the copy falls into the measurement; the
# two commands of a pair take turns going first. All commands run with
# LC_ALL=C, so that sed and perl handle bytes, as the tools do.
#
# Needs: cmake, a C++20 compiler, GNU sed, perl, grep, coreutils; Google
# Benchmark (libbenchmark-dev) for the micro-benchmarks, valgrind or a
# working `perf stat` for the instruction counts, strace for the system
# call counts. bench/install-deps.sh installs them on Debian.
set -euo pipefail
shopt -s nullglob
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
work=${TMPDIR:-/tmp}/pwb-bench
runs=5
size_mib=1024
files=10000
marked_mb=100
count_files=100000
before=""
file_systems=""
image_files=1000
cpus=""
while [ $# -gt 0 ]; do
  case $1 in
    --dir) work=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --size) size_mib=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --marked-size) marked_mb=$2; shift 2 ;;
    --count-files) count_files=$2; shift 2 ;;
    --before) before=$(cd "$2" && pwd); shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --quick) size_mib=64; files=1000; marked_mb=10; count_files=10000; runs=3; shift ;;
    --file-systems) file_systems=1; shift ;;
    --image-files) image_files=$2; shift 2 ;;
    -h|--help) sed -n '2,55p' "$0"; exit 0 ;;
    *) echo "bench/run.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
size=$((size_mib * 1024 * 1024))
marked_size=$((marked_mb * 1000000))
# The instruction counts run under valgrind, some fifty times slower: on a
# makefile of 64 MiB at most, and given per byte.
count_size=$(( size < 64 * 1024 * 1024 ? size : 64 * 1024 * 1024 ))

for tool in cmake sed perl grep wc cp awk sort stat df sync nproc cmp; do
  command -v "$tool" >/dev/null || { echo "bench/run.sh needs $tool" >&2; exit 1; }
done
sed --version 2>/dev/null | grep -q GNU ||
  { echo "bench/run.sh needs GNU sed (for sed -i and 0,/re/)" >&2; exit 1; }
before_objrub=""
before_modset=""
if [ -n "$before" ]; then
  # The two programs themselves, or a build tree that holds them.
  for tool in objrub modset; do
    program=$before/$tool
    [ -d "$program" ] && program=$program/$tool
    [ -f "$program" ] && [ -x "$program" ] ||
      { echo "bench/run.sh: no $tool in $before" >&2; exit 1; }
    printf -v "before_$tool" '%s' "$program"
  done
fi
pinned=()
[ -n "$cpus" ] && pinned=(--cpus "$cpus")

echo "== Building (preset bench)"
jobs=$(nproc); [ "$jobs" -gt 6 ] && jobs=6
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
floor=$bin/bench/pwb_floor

mkdir -p "$work"
work=$(cd "$work" && pwd)
pristine=$work/pristine
# The pristine workloads (three large makefiles, the directory, the two
# marked makefiles and the counting ones), plus one copy being worked on,
# the copy kept to compare with and the copy sed makes beside it.
p2_mib=$(( files * 14 / 1024 + 16 ))
marked_mib=$(( marked_size >> 20 ))
need_mib=$(( 12 * size_mib + 6 * p2_mib + 6 * marked_mib + 4 * (count_size >> 20) +
             3 * count_files / 100 ))
free_mib=$(( $(df -Pk "$work" | awk 'NR == 2 { print $4 }') / 1024 ))
echo "== Workloads in $work: $free_mib MiB free, about $need_mib MiB needed"
if [ "$free_mib" -lt "$need_mib" ]; then
  echo "Not enough free space in $work; choose another place with --dir," >&2
  echo "or smaller workloads with --size." >&2
  exit 1
fi

# Every makefile and status file gets the same old time stamp, so that a
# run that rewrites one shows in its modification time. It has a part of a
# second, as files written on a file system that keeps fine times have: a
# time of whole seconds cannot show a change made within its second, and
# the tools read every line back before its write there (whose cost is a
# figure of its own, measured apart).
old_stamp=946684800
stamp=$pristine/.made-by
wanted_stamp="$(cksum < "$workload") $size $files $count_size $marked_size $count_files fine-stamp"
# The workloads of each shape; P4, marker lines alone, has no other lines
# to give a shape to and is made once.
shaped_loads="p1 p1-clean p1-count p1-count-clean p2 p3 small p5"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$wanted_stamp" ]; then
  echo "== Generating the workloads (fixed seed)"
  rm -rf "$pristine"
  for prefix in "" s-; do
    shape=()
    [ -n "$prefix" ] && shape=(--set-aside)
    for load in $shaped_loads; do mkdir -p "$pristine/$prefix$load"; done
    "$workload" "${shape[@]}" p1 "$pristine/${prefix}p1" "$size"
    "$workload" "${shape[@]}" p1 "$pristine/${prefix}p1-count" "$count_size"
    "$workload" "${shape[@]}" p2 "$pristine/${prefix}p2" "$files"
    "$workload" "${shape[@]}" p3 "$pristine/${prefix}p3" "$size"
    "$workload" "${shape[@]}" p3 "$pristine/${prefix}small" 2048
    "$workload" "${shape[@]}" p5 "$pristine/${prefix}p5" "$marked_size"
    # P1 after a cleaning: the same lines, no marker left, so objrub only
    # reads it.
    for load in p1 p1-count; do
      cp "$pristine/$prefix$load/BIG.MAK" "$pristine/$prefix$load-clean/BIG.MAK"
      sed -i 's/^#\$(OBJS)\r$/        \r/' "$pristine/$prefix$load-clean/BIG.MAK"
    done
  done
  mkdir -p "$pristine"/{p4,many}
  "$workload" p4 "$pristine/p4" "$marked_size"
  "$workload" many "$pristine/many" "$count_files"
  # The shape of each workload, shown with its results: the share of its
  # lines that are comment lines (a '#' first, marker lines aside), of its
  # bytes that are '#', and of its lines that are comment lines of the
  # marker's shape (a '#' first and its length, the marker aside), which
  # the search has to look at closely.
  for load in $shaped_loads s-${shaped_loads// / s-} p4; do
    cat "$pristine/$load"/*.MAK | LC_ALL=C awk -v marker='#$(OBJS)' '
      { sub(/\r$/, ""); bytes += length($0) + 2 }
      /^#/ && $0 != marker { comments++; if (length($0) == length(marker)) shaped++ }
      { hashes += gsub(/#/, "#") }
      END { printf "%.1f%% | %.2f%% | %.3f%%\n", NR ? 100 * comments / NR : 0,
                   bytes ? 100 * hashes / bytes : 0, NR ? 100 * shaped / NR : 0 }' \
      > "$pristine/$load.shape"
  done
  for prefix in "" s-; do
    grep -a -c -x -F $'#$(OBJS)\r' "$pristine/${prefix}p1/BIG.MAK" \
      > "$pristine/${prefix}p1.markers" || true
  done
  find "$pristine" -type f -exec touch -d "@$old_stamp.5" {} +
  # P1 and P2 again with times of whole seconds, as a file system keeps
  # them that has no finer clock (ext2, ext3, ext4 made with 128-byte
  # inodes) or as an archive unpacks them: what reading each line back
  # before its write costs there.
  for load in p1 p2; do
    cp -a "$pristine/$load" "$pristine/$load-whole-seconds"
    find "$pristine/$load-whole-seconds" -type f -exec touch -d "@$old_stamp" {} +
    cp "$pristine/$load.shape" "$pristine/$load-whole-seconds.shape"
  done
  echo "$wanted_stamp" > "$stamp"
fi
markers=$(cat "$pristine/p1.markers")
s_markers=$(cat "$pristine/s-p1.markers")

# The edits, for files with CR LF line ends.
sed_objs='s/^#\$(OBJS)\r$/        \r/'
perl_objs='s/^#\$\(OBJS\)\r$/        \r/'
sed_debug_mak='0,/^DEBUG = 0\r$/s//DEBUG = 1\r/'
sed_debug_sts='0,/^    build: macro DEBUG "0"\r$/s//    build: macro DEBUG "1"\r/'

run_dir=$work/run
kept_dir=$work/kept

# Sets CMD to the command called $1 for workload $2, in the current
# directory.
command_for() {
  local makefiles=(*.MAK) statusfiles=(*.STS)
  case $1 in
    objrub) CMD=("$objrub") ;;
    modset) CMD=("$modset" /1) ;;
    objrub-before) CMD=("$before_objrub") ;;
    modset-before) CMD=("$before_modset" /1) ;;
    wc) CMD=(wc -l "${makefiles[@]}") ;;
    floor) CMD=("$floor" BIG.MAK) ;;
    merged-floor) CMD=("$floor" --merged BIG.MAK) ;;
    sed-objs) CMD=(sed -i "$sed_objs" "${makefiles[@]}") ;;
    perl-objs) CMD=(perl -pi -e "$perl_objs" "${makefiles[@]}") ;;
    sed-debug) CMD=(sed -i -e "$sed_debug_mak" -e "$sed_debug_sts"
                    "${makefiles[@]}" "${statusfiles[@]}") ;;
    *) echo "no command $1" >&2; exit 2 ;;
  esac
}

# A fresh copy of workload $1 in the run directory, synced.
fresh_copy() {
  rm -rf "$run_dir"
  cp -a "$pristine/$1" "$run_dir"
  sync
}

results=$work/results.txt
: > "$results"

# run_one ROUND PAIR SIDE WORKLOAD COMMAND: times COMMAND on a fresh copy
# of WORKLOAD and records
# "ROUND PAIR SIDE COMMAND WORKLOAD SECONDS PEAK-KIB".
run_one() {
  local round=$1 pair=$2 side=$3 load=$4 name=$5 seconds peak code
  fresh_copy "$load"
  (cd "$run_dir" && command_for "$name" "$load" &&
    "$measure" "${pinned[@]}" "${CMD[@]}" < /dev/null) \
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

# Both builds of a tool print the same report and leave the same bytes.
check_same_report() {
  local pair=$1 load=$2 name=$3 older=$4
  fresh_copy "$load"
  (cd "$run_dir" && command_for "$name" "$load" && "${CMD[@]}" < /dev/null > "$work/report-new.txt")
  rm -rf "$kept_dir"; mv "$run_dir" "$kept_dir"
  fresh_copy "$load"
  (cd "$run_dir" && command_for "$older" "$load" && "${CMD[@]}" < /dev/null > "$work/report-old.txt")
  if ! cmp -s "$work/report-new.txt" "$work/report-old.txt"; then
    echo "bench/run.sh: $name and $older printed different reports ($pair)" >&2
    exit 1
  fi
  check_same_edit "$pair" "$name" "$older"
  rm -f "$work/report-new.txt" "$work/report-old.txt"
}

# How many makefiles of the run directory objrub left with their old time
# stamp, against how many of them held no marker.
check_time_stamps() {
  local load=$1 unmarked untouched
  unmarked=$(cd "$pristine/$load" && grep -L -a $'^#$(OBJS)\r$' -- *.MAK | wc -l)
  untouched=$(cd "$run_dir" && stat -c '%Y' -- *.MAK | grep -c "^$old_stamp\$" || true)
  stamps_note="${stamps_note:+$stamps_note; }$load: objrub kept the time stamp of $untouched makefiles; $unmarked held no marker"
  [ "$untouched" = "$unmarked" ] || { echo "bench/run.sh: $stamps_note" >&2; exit 1; }
}

# PAIR WORKLOAD-A COMMAND-A WORKLOAD-B COMMAND-B TARGET [same-edit]
# [time-stamps]; TARGET is "le:X" (the median at most X) or "-".
# Each shaped pair once for each shape: "@" stands for the shape's
# prefix.
shaped_pairs=(
  "@p1:objrub/floor @p1 objrub @p1 floor le:1.05 same-edit"
  "@p1:objrub/wc-l @p1 objrub @p1 wc le:1.35"
  "@p1:floor/wc-l @p1 floor @p1 wc -"
  "@p1:objrub/sed-i @p1 objrub @p1 sed-objs - same-edit"
  "@p1:objrub/perl-pi @p1 objrub @p1 perl-objs - same-edit"
  "@p1-clean:objrub/wc-l @p1-clean objrub @p1-clean wc le:0.8"
  "@p1-clean:objrub/floor @p1-clean objrub @p1-clean floor le:1.10"
  "@p2:objrub/sed-i @p2 objrub @p2 sed-objs le:0.04 same-edit time-stamps"
  "@p2:objrub/perl-pi @p2 objrub @p2 perl-objs - same-edit"
  "@p2:modset/sed-i @p2 modset @p2 sed-debug - same-edit"
  "@p3:modset/sed-i @p3 modset @p3 sed-debug - same-edit"
  "@p3:modset/small @p3 modset @small modset -"
  "@p5:objrub/sed-i @p5 objrub @p5 sed-objs le:0.5 same-edit"
  "@p5:objrub/merged-floor @p5 objrub @p5 merged-floor le:2 same-edit"
)
pairs=()
for prefix in "" s-; do
  for entry in "${shaped_pairs[@]}"; do pairs+=("${entry//@/$prefix}"); done
  if [ -z "$prefix" ]; then
    pairs+=("p4:objrub/sed-i p4 objrub p4 sed-objs le:0.5 same-edit"
            "p4:objrub/merged-floor p4 objrub p4 merged-floor le:2 same-edit"
            "p1-whole-seconds:objrub/fine-times p1-whole-seconds objrub p1 objrub -"
            "p2-whole-seconds:objrub/fine-times p2-whole-seconds objrub p2 objrub -"
            "p2-whole-seconds:modset/fine-times p2-whole-seconds modset p2 modset -")
  fi
done
before_pairs=()
if [ -n "$before" ]; then
  for entry in "p1 objrub" "p1-clean objrub" "p2 objrub" "p2 modset" \
               "p3 modset" "p4 objrub" "p5 objrub" "s-p1 objrub" \
               "s-p1-clean objrub" "s-p2 objrub" "s-p2 modset" "s-p3 modset" \
               "s-p5 objrub"; do
    read -r load name <<< "$entry"
    before_pairs+=("$load:$name/before $load $name $load $name-before le:1.05 same-edit")
  done
  pairs+=("${before_pairs[@]}")
  echo "== Checking that both builds print the same reports"
  for entry in "${before_pairs[@]}"; do
    read -r pair load_a name_a load_b name_b target checks <<< "$entry"
    check_same_report "$pair" "$load_a" "$name_a" "$name_b"
  done
fi

stamps_note=""
for round in $(seq 1 "$runs"); do
  echo "== Round $round of $runs"
  for entry in "${pairs[@]}"; do
    read -r pair load_a name_a load_b name_b target checks <<< "$entry"
    if [ $((round % 2)) = 1 ]; then
      order="a b"
    else
      order="b a"
    fi
    for side in $order; do
      if [ "$side" = a ]; then
        run_one "$round" "$pair" a "$load_a" "$name_a"
        if [ "$round" = 1 ] && [[ " $checks " == *" time-stamps "* ]]; then
          check_time_stamps "$load_a"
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

# System calls of one command on a fresh copy of a workload, counted by
# strace -c -f: the total and the calls of each kind, as "TOTAL NAME=N...".
system_calls() {
  local load=$1 name=$2
  fresh_copy "$load"
  (cd "$run_dir" && command_for "$name" "$load" &&
    strace -f -c -o "$work/strace.txt" "${CMD[@]}" < /dev/null > /dev/null)
  rm -rf "$run_dir"
  awk '$1 ~ /^[0-9.]+$/ && NF >= 5 {
         if ($NF == "total") total = $4; else calls[$NF] = $4 }
       END {
         line = total
         n = split("read pread64 write pwrite64 openat newfstatat fstat close getdents64 lseek", kinds, " ")
         for (i = 1; i <= n; i++) if (kinds[i] in calls) line = line " " kinds[i] "=" calls[kinds[i]]
         print line
       }' "$work/strace.txt"
}

call_lines=()
if command -v strace >/dev/null; then
  echo "== Counting system calls (strace -c -f)"
  call_entries=("p1 objrub" "p1-clean objrub" "p2 objrub" "p2 modset" "p3 modset"
                "p4 objrub" "p5 objrub" "p2 sed-objs" "s-p1 objrub" "s-p2 objrub"
                "s-p2 modset" "s-p5 objrub")
  # (Not P4 for an older build: one write for each of its ten million
  # lines takes minutes under strace.)
  if [ -n "$before" ]; then
    call_entries+=("p1 objrub-before" "p2 objrub-before" "p2 modset-before")
  fi
  for entry in "${call_entries[@]}"; do
    read -r load name <<< "$entry"
    read -r total kinds <<< "$(system_calls "$load" "$name")"
    per=""
    [ "${load#s-}" = p2 ] && per=$(awk -v t="$total" -v f="$files" 'BEGIN { printf "%.2f", t / f }')
    call_lines+=("| $name | $load | $total | ${per:--} | $kinds |")
  done
fi

# Instructions of one command on a fresh copy of the counting workload.
instructions() {
  local load=$1 name=$2 out
  fresh_copy "$load"
  out=$(cd "$run_dir" && command_for "$name" "$load" && {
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
  count_entries=()
  for prefix in "" s-; do
    count_entries+=("objrub ${prefix}p1-count" "objrub ${prefix}p1-count-clean"
                    "wc ${prefix}p1-count")
    [ -n "$before" ] && count_entries+=("objrub-before ${prefix}p1-count"
                                        "objrub-before ${prefix}p1-count-clean")
  done
  for entry in "${count_entries[@]}"; do
    read -r name load <<< "$entry"
    n=$(instructions "$load" "$name")
    target=""
    [ "$name ${load#s-}" = "objrub p1-count-clean" ] && target=0.35
    count_lines+=("$(awk -v n="$n" -v s="$count_size" -v c="$name" -v l="$load" -v t="$target" \
      -v shape="$(cat "$pristine/$load.shape")" \
      'BEGIN { v = n / s; printf "| %s | %s | %s | %.3f | %s |", c, l, shape, v,
               t == "" ? "" : "≤ " t (v <= t + 0 ? ": met" : ": missed") }')")
  done
fi

# The memory a listing takes: both tools once on a directory of
# --count-files makefiles with their status files.
count_memory=()
echo "== The memory of a listing ($count_files makefiles and status files)"
for name in objrub modset; do
  fresh_copy many
  (cd "$run_dir" && command_for "$name" many &&
    "$measure" "${pinned[@]}" "${CMD[@]}" < /dev/null) > "$work/one.txt" ||
    { echo "bench/run.sh: $name failed on the listing" >&2; exit 1; }
  read -r seconds peak code < "$work/one.txt"
  [ "$code" = 0 ] || { echo "bench/run.sh: $name exited with $code" >&2; exit 1; }
  count_memory+=("$(awk -v n="$name" -v p="$peak" -v f="$count_files" -v s="$seconds" \
    'BEGIN { printf "| %s | %d makefiles%s (%.2f s) | %.1f MiB | %s |", n, f,
             n == "modset" ? " and status files" : "", s, p / 1024,
             p <= 4096 ? "≤ 4 MiB: met" : "≤ 4 MiB: missed" }')")
done
rm -rf "$run_dir"

micro=""
if [ -x "$bin/bench/pwb_micro_benchmarks" ]; then
  echo "== Micro-benchmarks"
  micro=$("$bin/bench/pwb_micro_benchmarks" --benchmark_min_time=0.2 2>/dev/null |
          grep -E '^(scanLines|skip|specialByteMasks|reportMakefiles)' || true)
fi

# The report.
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
echo
# stat -f names ext4 by its magic number, which it shares with ext2 and ext3.
work_fs=$(findmnt -n -o FSTYPE -T "$work" 2>/dev/null || stat -f -c %T "$work")
echo "Machine: $(nproc) cores${cpu:+, $cpu}; $(uname -sr); workloads on $work_fs${cpus:+; timed commands on processors $cpus}"
echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "P1: one makefile of $size_mib MiB, $markers marker lines ($s_markers in s-p1; about one in 1000);" \
     "P2: $files makefiles of 2 to 20 KiB with status files, one in ten marked;" \
     "P3: a makefile of $size_mib MiB with its DEBUG line third;" \
     "P4: $marked_mb MB of marker lines only; P5: $marked_mb MB with a marker on every other line." \
     "s-: the same workloads in the second shape, whose comments draw few rules and put more lines aside." \
     "$runs rounds."
echo
echo "| workload | comment lines | \`#\` bytes | marker-shaped comment lines | A / B | time ratio, median (min–max) | A median | B median | target |"
echo "|---|---|---|---|---|---|---|---|---|"
for entry in "${pairs[@]}"; do
  read -r pair load_a name_a load_b name_b target checks <<< "$entry"
  awk -v pair="$pair" -v target="$target" -v comments="$(cat "$pristine/$load_a.shape")" '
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
      m = median(ratio, n)
      verdict = ""
      if (target ~ /^le:/) {
        limit = substr(target, 4) + 0
        verdict = "≤ " substr(target, 4) (m <= limit ? ": met" : ": missed")
      }
      split(pair, p, ":")
      printf "| %s | %s | %s | %.3f (%.3f–%.3f) | %.3f s | %.3f s | %s |\n", p[1], comments, p[2], m, lo, hi, median(sa, n), median(sb, n), verdict
    }' "$results"
done
echo
echo "| command | workload | peak memory (largest of the rounds) | target |"
echo "|---|---|---|---|"
awk '{ key = $4 " | " $5; if ($7 > peak[key]) peak[key] = $7 }
     END { for (k in peak) {
             split(k, c, " ")
             t = c[1] ~ /^(objrub|modset)$/ ? (peak[k] <= 4096 ? "≤ 4 MiB: met" : "≤ 4 MiB: missed") : ""
             printf "| %s | %.1f MiB | %s |\n", k, peak[k] / 1024, t } }' "$results" | sort
printf '%s\n' "${count_memory[@]}"
if [ ${#call_lines[@]} -gt 0 ]; then
  echo
  echo "| command | workload | system calls | per makefile (target ≤ 5.5 for objrub) | most frequent |"
  echo "|---|---|---|---|---|"
  printf '%s\n' "${call_lines[@]}"
fi
if [ ${#count_lines[@]} -gt 0 ]; then
  echo
  echo "| command | workload | comment lines | \`#\` bytes | marker-shaped comment lines | instructions per input byte ($counter) | target |"
  echo "|---|---|---|---|---|---|---|"
  printf '%s\n' "${count_lines[@]}"
fi
[ -n "$stamps_note" ] && { echo; echo "$stamps_note."; }
[ -n "$before" ] && { echo; echo "Before: $before (same reports and edits checked)."; }
if [ -n "$micro" ]; then
  echo
  echo "Micro-benchmarks (Google Benchmark):"
  echo "$micro"
fi
echo
echo "Raw times: $results"
if [ -n "$file_systems" ]; then
  echo
  "$root/bench/file_systems.sh" "$work/file-systems" "$workload" \
    "$image_files" "$objrub" "$modset" "$measure" "$runs"
fi
