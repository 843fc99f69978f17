#!/usr/bin/env bash
# Installs what bench/run.sh needs on Debian, when it is missing: the build
# tools, Google Benchmark for the micro-benchmarks, and valgrind for the
# instruction counts (perf is used instead where the machine lets it count
# instructions). GNU sed, perl and coreutils come with every Debian system.
# Without root it only says what to install.
set -euo pipefail

packages=(cmake g++ make libbenchmark-dev valgrind sed perl coreutils)
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "The benchmark needs these Debian packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
