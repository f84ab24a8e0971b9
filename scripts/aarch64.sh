#!/usr/bin/env bash
# Cross-builds the libraries and the test suite for Linux on 64-bit Arm and runs
# the suite under qemu-user (Debian amd64, as root). Preset and build tree:
# aarch64. PEL_BUILD_JOBS: parallel jobs of the build (default: the CPUs).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh aarch64

jobs=${PEL_BUILD_JOBS:-$(nproc)}
cmake --preset aarch64
cmake --build --preset aarch64 -j"$jobs"
ctest --preset aarch64 -j"$(nproc)"
scripts/aes_engine.sh build/aarch64
