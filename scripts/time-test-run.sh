#!/usr/bin/env bash
# Times what CI runs on a fresh clone, pinned to some cores, and prints the
# figures with the machine, the date and how loaded the machine was: the
# time until the first step failed (or the run passed) and the whole
# run's. For the times that the documents quote.
#
#   scripts/time-test-run.sh [--cores LIST] [--commit REV] [--fault KIND]
#
#   --cores LIST   the cores to pin the run to, as taskset takes them
#                  (0,1 by default); the run's steps see that many
#   --commit REV   the commit to clone (HEAD by default), so that an older
#                  form of the script can be timed beside this one
#   --fault KIND   a scratch commit on the clone first, with a usual fault:
#                  format  a line that clang-format lays out otherwise
#                  unit    a line scanner that takes a line one character
#                          too short as too long, which the unit tests and
#                          end-to-end tests catch
#
# The run's whole output, each line with its time, is kept in
# build/timing/, named by the commit, the fault and the time.
#
# Needs root, as CI does (the package checks install the .deb).
set -euo pipefail
cd "$(dirname "$0")/.."

cores=0,1
commit=HEAD
fault=none
while [ $# -gt 0 ]; do
  case $1 in
    --cores) cores=$2 ;;
    --commit) commit=$2 ;;
    --fault) fault=$2 ;;
    *)
      echo "usage: scripts/time-test-run.sh [--cores LIST] [--commit REV] [--fault format|unit]" >&2
      exit 2
      ;;
  esac
  shift 2
done
case $fault in none | format | unit) ;; *)
  echo "time-test-run: no fault $fault (format or unit)" >&2
  exit 2
  ;;
esac
revision=$(git rev-parse --short "$commit^{commit}")

# Under a directory that others may reach, as a clone in /tmp is: the
# permission tests run the programs as another user.
clone=$(mktemp -d /tmp/pwb-timing.XXXXXX)
chmod 755 "$clone"
trap 'rm -rf "$clone"' EXIT
git clone -q "$PWD" "$clone/tree"
git -C "$clone/tree" checkout -q "$revision"
case $fault in
  format)
    sed -i 's/^namespace pwb {$/namespace pwb {  /' "$clone/tree/common/run/tool_run.cc"
    ;;
  unit)
    sed -i 's/if (text_.size() + count > maximumTextLength) {/if (text_.size() + count >= maximumTextLength) {/' \
      "$clone/tree/common/files/line_scan.cc"
    ;;
esac
if [ "$fault" != none ]; then
  git -C "$clone/tree" diff --quiet && {
    echo "time-test-run: the $fault fault does not apply to $revision" >&2
    exit 1
  }
  git -C "$clone/tree" -c user.name=timing -c user.email=timing@localhost \
    commit -q -am "A $fault fault on purpose"
fi

# The share of every core of the machine that was busy, from /proc/stat,
# between two readings.
cpu_times() { awk '$1 == "cpu" { idle = $5 + $6; total = 0
                                 for (i = 2; i <= NF; i++) total += $i
                                 print total, idle }' /proc/stat; }
read -r total_before idle_before < <(cpu_times)
load_before=$(cut -d' ' -f1 /proc/loadavg)
started=$EPOCHREALTIME
first=
last=
log=$clone/run.log
status=0
# Each line of the run, as it comes, with the time since the start.
while IFS= read -r line; do
  now=$EPOCHREALTIME
  elapsed=$(awk -v a="$started" -v b="$now" 'BEGIN { printf "%d", b - a }')
  printf '%5ds %s\n' "$elapsed" "$line" >>"$log"
  if [ -z "$first" ] && [[ $line =~ ^==\ .*(FAILED|all\ passed) ]]; then
    first="$elapsed $line"
  fi
  last=$line
done < <(cd "$clone/tree" && CI=true taskset -c "$cores" bash .ci/run </dev/null 2>&1 ||
  echo "exit status $?")
whole=$(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%d", b - a }')
read -r total_after idle_after < <(cpu_times)
load_after=$(cut -d' ' -f1 /proc/loadavg)
[[ $last != "exit status "* ]] || {
  status=${last#exit status }
  last=$(grep -v ' exit status [0-9]*$' "$log" | tail -n 1 | sed 's/^ *[0-9]*s //')
}

minutes() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }
echo "machine: $(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -n 1), $(nproc --all) cores, $(free -g | awk '/^Mem:/ { print $2 }') GiB"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "workload: .ci/run on a fresh clone of $revision$([ "$fault" = none ] || echo " with a $fault fault"), pinned to cores $cores"
echo "load: 1-minute load average $load_before at the start, $load_after at the end; all cores $((100 - 100 * (idle_after - idle_before) / (total_after - total_before)))% busy over the run"
echo "first answer: $(minutes "${first%% *}") (${first#* })"
echo "whole run: $(minutes "$whole"), exit status $status"
echo "last line: $last"
echo "steps, as they went:"
grep -E '^ *[0-9]+s == ' "$log" | sed 's/^/  /'
mkdir -p build/timing
kept=build/timing/$revision-$fault-$(date -u +%Y%m%dT%H%M).log
cp "$log" "$kept"
echo "the run's output: $kept"
