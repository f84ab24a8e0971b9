#!/usr/bin/env bash
# Runs the constant-time check (tests/sealing/constant_time_check.cpp) under
# valgrind's memcheck, on every cipher engine the CPU runs, as built by GCC
# (the release build) and by clang 19 where it is installed: the two compilers
# turn different selects into branches. The key, the data and the decrypted
# bytes are marked undefined: any branch on them or address made from them is
# a report, and any report fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

builds=(build/release)
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
if command -v clang++-19 >/dev/null 2>&1; then
  builds+=(build/memcheck-clang)
  cmake -S . -B build/memcheck-clang -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang-19 \
    -DCMAKE_CXX_COMPILER=clang++-19 -DPEL_BUILD_BENCH=OFF
fi

for build in "${builds[@]}"; do
  cmake --build "$build" -j"$(nproc)" --target sealing_constant_time
  echo "=== $build"
  valgrind --tool=memcheck --error-exitcode=1 --track-origins=yes "$build/tests/sealing/sealing_constant_time"
done
