# Driver of the subdirectory_consumers test (cmake -P; variables from
# tests/install/CMakeLists.txt): a CMake project that builds pel inside its own
# build with add_subdirectory and links pel::<library>, as it would once
# installed. The libraries are built with this build's compilers, flags and
# choices of kernels and cipher engine.

include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)

file(REMOVE_RECURSE ${PEL_WORK_DIR})
run_cmake_consumer(add_subdirectory ${PEL_TEST_DIR}/subdirectory ${PEL_WORK_DIR}
                   -DPEL_SOURCE_DIR=${PEL_SOURCE_DIR}
                   -DCMAKE_CXX_COMPILER=${PEL_CXX_COMPILER}
                   "-DCMAKE_CXX_FLAGS=${PEL_CXX_FLAGS}"
                   "-DCMAKE_EXE_LINKER_FLAGS=${PEL_EXE_LINKER_FLAGS}"
                   "-DCMAKE_SHARED_LINKER_FLAGS=${PEL_SHARED_LINKER_FLAGS}"
                   -DPEL_FMA_CLONES=${PEL_FMA_CLONES}
                   -DPEL_HARDWARE_AES=${PEL_HARDWARE_AES})
