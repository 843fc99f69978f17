#!/usr/bin/env bash
# Unmounts whatever the disk image tests left mounted under IMAGE_ROOT (a
# test that was killed cannot do it itself), lets their loop devices go,
# and removes the images.
#   tests/unmount_images.sh IMAGE_ROOT
set -uo pipefail
root=$(realpath -m "$1")
[ -d "$root" ] || exit 0

mounted() {
  awk -v root="$root/" 'index($5, root) == 1 { print $5 }' /proc/self/mountinfo
}
for mount_point in $(mounted); do
  fusermount3 -u "$mount_point" 2>/dev/null ||
    fusermount -u "$mount_point" 2>/dev/null ||
    umount "$mount_point" 2>/dev/null ||
    umount -l "$mount_point" 2>/dev/null
done
if command -v losetup >/dev/null; then
  losetup --noheadings --output NAME,BACK-FILE 2>/dev/null |
    while read -r device backing; do
      case "$backing" in "$root"/*) losetup --detach "$device" ;; esac
    done
fi
for directory in "$root"/pwb-image-*; do
  [ -d "$directory" ] || continue
  # A mount that would not go keeps its directory.
  if ! awk -v dir="$directory/" 'index($5, dir) == 1 { found = 1 }
        END { exit !found }' /proc/self/mountinfo; then
    rm -rf "$directory"
  fi
done
exit 0
