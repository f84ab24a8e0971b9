#!/usr/bin/env bash
# Runs the constant-time check (tests/sealing/constant_time_check.cpp) under
# valgrind's memcheck, on every cipher engine the CPU runs, as built by GCC
# (the release build) and by clang 19 where it is installed (preset
# memcheck-clang): the two compilers turn different selects into branches. The
# key, the data and the decrypted bytes are marked undefined: any branch on them
# or address made from them is a report, and any report fails the script.
# PEL_BUILD_JOBS: parallel jobs of the build (default: the CPUs).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

# Build preset: configure preset, build tree.
builds=("memcheck release build/release")
if command -v clang++-19 >/dev/null 2>&1; then
  builds+=("memcheck-clang memcheck-clang build/memcheck-clang")
fi

for entry in "${builds[@]}"; do
  read -r preset configure build <<<"$entry"
  cmake --preset "$configure"
  cmake --build --preset "$preset" -j"${PEL_BUILD_JOBS:-$(nproc)}"
  echo "=== $build"
  valgrind --tool=memcheck --error-exitcode=1 --track-origins=yes "$build/tests/sealing/sealing_constant_time"
done
