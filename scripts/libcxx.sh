#!/usr/bin/env bash
# Builds the three libraries and the whole test suite, the known answers among
# it, with clang 19 and LLVM's C++ library libc++ 19 (the C++ library of
# macOS), and runs the suite (Debian, as root). Preset and build tree: libcxx.
# PEL_BUILD_JOBS: parallel jobs of the build (default: the CPUs).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh libcxx

build=build/libcxx
jobs=${PEL_BUILD_JOBS:-$(nproc)}

# Debian's libgtest is built for libstdc++; a C++ program cannot mix the two
# libraries, so GoogleTest is built here from Debian's sources (googletest),
# with the compilers and flags of the preset, into the prefix it searches.
gtest=$build/googletest
if [ ! -f "$gtest/install/.stamp" ]; then
  cmake -S /usr/src/googletest -B "$gtest/build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 -DCMAKE_CXX_FLAGS=-stdlib=libc++ \
    -DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++ -DCMAKE_SHARED_LINKER_FLAGS=-stdlib=libc++ \
    -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$PWD/$gtest/install" >/dev/null
  cmake --build "$gtest/build" -j"$jobs" >/dev/null
  cmake --install "$gtest/build" >/dev/null
  touch "$gtest/install/.stamp"
fi

cmake --preset libcxx
cmake --build --preset libcxx -j"$jobs"

# What the libraries were built with, read off them: the compiler that wrote
# them and the C++ runtime they load.
for library in interface/libpel_arm64.so earlier/pellib.so earlier/libpel_linux.so; do
  compiler=$(readelf -p .comment "$build/$library" | grep -o 'clang version [0-9.]*' | sort -u | head -n 1)
  runtime=$(readelf -d "$build/$library" | sed -n 's/.*Shared library: \[\(libc++[^]]*\)\].*/\1/p' | xargs)
  echo "[ toolchain ] $(basename "$library"): built by ${compiler:-an unknown compiler}, loads ${runtime:-no libc++}"
  case "$runtime" in *libc++.so*) ;; *) echo "libcxx: $library does not use libc++" >&2; exit 1 ;; esac
done

ctest --preset libcxx -j"$(nproc)"
scripts/aes_engine.sh "$build"
