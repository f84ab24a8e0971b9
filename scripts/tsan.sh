#!/usr/bin/env bash
# Builds the concurrency test (tests/threads) under ThreadSanitizer and runs it;
# any report fails the script. The rest of the tree is configured but not built.
# Preset and build tree: tsan. PEL_BUILD_JOBS: parallel jobs of the build
# (default: the CPUs).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

cmake --preset tsan
cmake --build --preset tsan -j"${PEL_BUILD_JOBS:-$(nproc)}"
ctest --preset tsan
