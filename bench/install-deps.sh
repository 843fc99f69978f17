#!/usr/bin/env bash
# Installs what bench/run.sh needs on Debian, when it is missing: the build
# tools, Google Benchmark for the micro-benchmarks, valgrind for the
# instruction counts (perf is used instead where the machine lets it count
# instructions) and strace for the system call counts. GNU sed, perl, grep
# and coreutils come with every Debian system. For --file-systems:
# dosfstools and mtools make a FAT disk, fusefat and ntfs-3g mount FAT and
# NTFS.
# Without root it only says what to install.
set -euo pipefail

packages=(cmake g++ make libbenchmark-dev valgrind strace sed perl coreutils grep)
packages+=(dosfstools mtools fusefat ntfs-3g)
exec "$(dirname "$0")/../scripts/install-debian-packages.sh" "The benchmark" "${packages[@]}"
