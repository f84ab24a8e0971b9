#!/usr/bin/env bash
# Installs whatever the build and the tests need and the machine lacks (Debian, as root).
# Configurations named as arguments add what they need:
#   libcxx    clang 19, libc++ 19 and GoogleTest's sources to build against it
#   memcheck  clang 19, the second compiler of the constant-time check
#   fuzz      clang 14 and its sanitizer and libFuzzer runtimes
#   aarch64   the cross compiler, qemu-user and the arm64 libraries the tests link
# scripts/test.sh installs for all of them at once, before any build starts: two
# installs at once would fight over dpkg's lock, and one that upgrades a host
# library must not do so under a running build.
set -euo pipefail

packages=(g++ make cmake binutils libeigen3-dev nlohmann-json3-dev zlib1g-dev libfast-float-dev libgtest-dev libbenchmark-dev openssl python3 pkg-config valgrind)
arm64=0
for configuration in "$@"; do
  case "$configuration" in
    libcxx) packages+=(clang-19 libc++-19-dev libc++abi-19-dev googletest) ;;
    memcheck) packages+=(clang-19) ;;
    fuzz) packages+=(clang-14 libclang-rt-14-dev) ;;
    # libstdc++6:arm64 is listed so that the programs run against one libc and
    # one C++ runtime, both from the multiarch packages (see the toolchain file).
    aarch64)
      arm64=1
      packages+=(g++-aarch64-linux-gnu qemu-user zlib1g-dev:arm64 libgtest-dev:arm64 libstdc++6:arm64)
      ;;
    *) echo "setup.sh: unknown configuration $configuration" >&2; exit 2 ;;
  esac
done

# The target's libraries of the cross build come from Debian's arm64 packages,
# installed beside the host's.
if [ "$arm64" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  dpkg --add-architecture arm64
fi

missing=()
for package in "${packages[@]}"; do
  case "$package" in
    # Tools the tests only run: one from elsewhere on PATH serves as well.
    python3 | openssl | pkg-config) command -v "$package" >/dev/null 2>&1 && continue ;;
  esac
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
