#!/usr/bin/env bash
# Runs apt-get with the given arguments, waiting for the package manager's
# locks when another run holds them, for up to APT_LOCK_SECONDS (600 by
# default) in all.
#   scripts/apt-get-waiting.sh update -qq
#   scripts/apt-get-waiting.sh install -y ./package.deb
# apt-get waits for the dpkg lock itself (DPkg::Lock::Timeout), but not for
# the lock of its package lists (apt-get update) or of its download cache:
# failing on one of those, it is run again until the time is up.
set -euo pipefail

timeout=${APT_LOCK_SECONDS:-600}
deadline=$((SECONDS + timeout))
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
export DEBIAN_FRONTEND=noninteractive

while :; do
  status=0
  apt-get -o DPkg::Lock::Timeout="$timeout" "$@" 2>"$errors" || status=$?
  if [ "$status" -eq 0 ] || ! grep -q "^E: Could not get lock" "$errors" ||
    [ "$SECONDS" -ge "$deadline" ]; then
    cat "$errors" >&2
    exit "$status"
  fi
  sleep 5
done
