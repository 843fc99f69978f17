#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages, when
# it is missing. Without root it only says what to install.
set -euo pipefail

packages=(cmake g++ make libgtest-dev)
# Packaging: dpkg-shlibdeps computes the .deb's dependencies, file finds the
# binaries for it, groff checks the manual pages, lintian the .deb.
packages+=(dpkg-dev file groff-base lintian)
# The style check, pinned to one version: another lays code out differently.
packages+=(clang-format-16 clang-tidy-16)
# The terminal tests: an emulated screen (libvterm) and a second terminal.
packages+=(pkg-config libvterm-dev tmux)
# clang-16 builds the fuzz targets: it is the first clang here that has
# std::source_location, and libclang-rt-16-dev holds its libFuzzer.
packages+=(clang-16 libclang-rt-16-dev)
# The 64-bit ARM build: Debian's cross compiler, qemu-user to run its
# programs and tests, and GoogleTest's sources to build it for ARM (the
# installed GoogleTest is for this machine only).
packages+=(g++-aarch64-linux-gnu qemu-user googletest)
# The Windows build: Debian's mingw-w64 cross compiler (the POSIX thread
# model, for std::thread), wine to run its programs and tests, and
# GoogleTest's sources, as for ARM.
packages+=(g++-mingw-w64-x86-64-posix wine wine64)
# A small ext4 on a loop device, for a run on a full disk and one on a
# file system that keeps whole seconds; strace to hold a run's write back
# while another run meets the same file.
packages+=(e2fsprogs mount strace)
# The end-to-end tests on real file systems, each made on a disk image and
# mounted through FUSE as an ordinary user would (no kernel module): FAT
# (dosfstools makes it, fusefat mounts it), exFAT and NTFS; and FUSE 3's
# headers for the tests' own file system that fails on purpose.
packages+=(fuse3 libfuse3-dev dosfstools fusefat exfatprogs exfat-fuse
           ntfs-3g)
# The micro-benchmarks of bench/, built where Google Benchmark is found.
packages+=(libbenchmark-dev)
# An emulation of AVX-512 (SIMDe's headers), for the test of the AVX-512
# search on a processor without it.
packages+=(libsimde-dev)
exec "$(dirname "$0")/install-debian-packages.sh" "The tests" "${packages[@]}"
