#!/usr/bin/env bash
# Installs the named Debian packages that are missing. Without root it only
# says what to install.
#   scripts/install-debian-packages.sh "the tests" PACKAGE...
set -euo pipefail

purpose=$1
shift
missing=()
for package in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "$purpose need these Debian packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing ${missing[*]}" >&2
# Others may be installing on the same machine: wait for their lock.
apt_get="$(dirname "$0")/apt-get-waiting.sh"
"$apt_get" update -qq
"$apt_get" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
