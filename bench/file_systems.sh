#!/usr/bin/env bash
# P2, the directory of makefiles and status files, on the file systems PWB
# projects live on beside the workload directory's own, in the same run: a
# FAT32 disk image mounted with fusefat and an NTFS one mounted with
# ntfs-3g, each through FUSE as a user mounts such a disk. Each round puts a
# fresh copy of P2 on each file system (a fresh image each time), in turns
# of which goes first, and times objrub and then modset /1 there; it checks
# that each left the same bytes as on the workload directory's own file
# system. Prints the median and the range of each time ratio. The FAT disk
# is written as another system writes one, with mtools, before it is
# mounted: fusefat creates a file in a directory of a thousand at about
# one a second.
#
#   bench/file_systems.sh WORK WORKLOAD FILES OBJRUB MODSET MEASURE RUNS
#
# WORKLOAD is pwb_workload, which makes P2 of FILES makefiles in WORK. Its
# lookups make fusefat's time grow with the square of the files in a
# directory: run.sh gives it 1000 by default (--image-files). run.sh calls
# it with --file-systems; it needs root for the mounts here
# (or an ordinary user's fusermount), and dosfstools, mtools, fusefat and
# ntfs-3g, which bench/install-deps.sh installs.
set -euo pipefail
export LC_ALL=C
PATH=$PATH:/usr/sbin:/sbin

work=$1
workload=$2
files=$3
objrub=$4
modset=$5
measure=$6
runs=$7

images=$work/images
results=$work/file-systems.txt
mkdir -p "$images"
: > "$results"
p2=$work/p2-$files
if [ ! -d "$p2" ]; then
  mkdir -p "$p2"
  "$workload" p2 "$p2" "$files"
  find "$p2" -type f -exec touch -d @946684800 {} +
fi

# Room for P2 twice over, and for what the file system itself takes.
p2_mib=$(du -sm "$p2" | cut -f1)
image_mib=$(( 2 * p2_mib + 64 ))

systems=(native)
skipped=()
if [ ! -c /dev/fuse ]; then
  skipped+=("FAT32 and NTFS: no /dev/fuse")
else
  if command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null &&
     command -v fusefat >/dev/null; then
    systems+=(fat32)
  else
    skipped+=("FAT32: needs mkfs.fat (dosfstools), mcopy (mtools) and fusefat")
  fi
  if command -v mkntfs >/dev/null && command -v ntfs-3g >/dev/null; then
    systems+=(ntfs)
  else
    skipped+=("NTFS: needs ntfs-3g")
  fi
fi

mounted=()
unmount_all() {
  local point
  for point in "${mounted[@]}"; do
    if mountpoint -q "$point"; then
      fusermount -u "$point" 2>/dev/null || umount "$point" 2>/dev/null ||
        umount -l "$point"
    fi
  done
  mounted=()
}
trap unmount_all EXIT

# A fresh file system $1 at $images/$1/mount holding a copy of P2 in p2
# (the bytes alone: FAT keeps no owners or modes); sets PLACE to it.
fresh_copy() {
  local fs=$1 image=$images/$1/disk.img point=$images/$1/mount
  if [ "$fs" = native ]; then
    PLACE=$work/native-run
    rm -rf "$PLACE"
    mkdir -p "$PLACE"
    cp -r "$p2" "$PLACE/p2"
    sync
    return
  fi
  if mountpoint -q "$point"; then
    fusermount -u "$point" 2>/dev/null || umount "$point"
  fi
  rm -rf "$images/$fs"
  mkdir -p "$point"
  truncate -s "${image_mib}M" "$image"
  case $fs in
    fat32)
      mkfs.fat -F 32 "$image" >/dev/null
      MTOOLS_SKIP_CHECK=1 mcopy -i "$image" -s -Q "$p2" ::p2
      timeout 60 fusefat -o rw+ "$image" "$point" >/dev/null 2>&1
      mounted+=("$point") ;;
    ntfs)
      mkntfs -F -f -q "$image" 2>/dev/null
      timeout 60 ntfs-3g "$image" "$point"
      mounted+=("$point")
      cp -r --no-preserve=all "$p2" "$point/p2" ;;
  esac
  sync
  PLACE=$point
}

# Times command $2... in directory $1, appending "SECONDS" to the line.
timed() {
  local directory=$1 seconds peak code
  shift
  read -r seconds peak code < <("$measure" -C "$directory" "$@" < /dev/null)
  [ "$code" = 0 ] || { echo "bench: $* exited with $code" >&2; exit 1; }
  echo "$seconds"
}

declare -A differs=() digest=()
for round in $(seq 1 "$runs"); do
  echo "== File systems, round $round of $runs"
  # Each file system goes first in turn.
  order=("${systems[@]:$(( (round - 1) % ${#systems[@]} ))}" \
         "${systems[@]:0:$(( (round - 1) % ${#systems[@]} ))}")
  for fs in "${order[@]}"; do
    fresh_copy "$fs"
    t_objrub=$(timed "$PLACE/p2" "$objrub")
    t_modset=$(timed "$PLACE/p2" "$modset" /1)
    echo "$round $fs $t_objrub $t_modset" >> "$results"
    digest[$fs]=$(cd "$PLACE/p2" && find . -type f -print0 | sort -z |
                  xargs -0 md5sum | md5sum)
  done
  for fs in "${systems[@]}"; do
    [ "${digest[$fs]}" = "${digest[native]}" ] || differs[$fs]=1
  done
  unmount_all
done
rm -rf "$work/native-run" "$images"

name_of() {
  case $1 in
    native) df --output=fstype "$work" | tail -n 1 ;;
    fat32) echo "FAT32 (fusefat)" ;;
    ntfs) echo "NTFS (ntfs-3g)" ;;
  esac
}
echo
echo "P2 of $files makefiles and their status files on other file systems," \
     "$runs rounds, objrub then modset /1 on a fresh copy each; the workload" \
     "directory is $(name_of native)."
echo
echo "| command | file system A / $(name_of native) | time ratio, median (min–max) | A median | $(name_of native) median |"
echo "|---|---|---|---|---|"
for fs in "${systems[@]}"; do
  [ "$fs" = native ] && continue
  for column in 3 4; do
    command=objrub; [ "$column" = 4 ] && command="modset /1"
    awk -v fs="$fs" -v col="$column" -v name="$(name_of "$fs")" -v cmd="$command" '
      function median(v, n,   i, j, t) {
        for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j-1] > v[j]; j--) { t = v[j]; v[j] = v[j-1]; v[j-1] = t }
        return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
      }
      $2 == "native" { base[$1] = $col }
      $2 == fs { there[$1] = $col }
      END {
        n = 0
        for (r in there) if (r in base) { n++; ratio[n] = there[r] / base[r]; a[n] = there[r]; b[n] = base[r] }
        lo = hi = ratio[1]
        for (i = 1; i <= n; i++) { if (ratio[i] < lo) lo = ratio[i]; if (ratio[i] > hi) hi = ratio[i] }
        printf "| %s | %s | %.2f (%.2f–%.2f) | %.3f s | %.3f s |\n", cmd, name, median(ratio, n), lo, hi, median(a, n), median(b, n)
      }' "$results"
  done
done
for fs in "${!differs[@]}"; do
  echo
  echo "On $(name_of "$fs") the tools did not leave the same bytes as on $(name_of native)."
done
for reason in "${skipped[@]}"; do
  echo "Skipped: $reason"
done
