# Driver of the install_consumers test (cmake -P; variables from
# tests/install/CMakeLists.txt): the installed tree, through pkg-config and
# through find_package.

include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)

if(NOT PEL_PKG_CONFIG)
  message(FATAL_ERROR "pkg-config not found: scripts/setup.sh installs it")
endif()

# module, source, what it prints on success
set(programs pel_arm64 vector_consumer.c "vector consumer: ok")
if(PEL_WITH_EARLIER)
  list(APPEND programs pellib earlier_consumer.c "earlier consumer: ok"
                       pel_linux earlier_consumer.c "earlier consumer: ok")
endif()

# Installed in one place and used from another: anything that remembers where
# it was installed, or where it was built, fails below.
set(staging ${PEL_WORK_DIR}/staging)
set(prefix ${PEL_WORK_DIR}/prefix)
file(REMOVE_RECURSE ${PEL_WORK_DIR})
file(MAKE_DIRECTORY ${PEL_WORK_DIR})
step("cmake --install" ${CMAKE_COMMAND} --install ${PEL_BUILD_DIR} --prefix ${staging} --config ${PEL_CONFIG})
file(RENAME ${staging} ${prefix})
# Libraries, headers and their descriptions: the demonstration host is not
# installed unless asked for (--component demo).
if(EXISTS ${prefix}/bin)
  file(GLOB programs_installed ${prefix}/bin/*)
  message(FATAL_ERROR "cmake --install put programs in bin/: ${programs_installed}")
endif()
file(GLOB_RECURSE descriptions ${prefix}/*.pc ${prefix}/*.cmake)
foreach(file IN LISTS descriptions)
  file(READ ${file} text)
  foreach(tree ${PEL_SOURCE_DIR} ${PEL_BUILD_DIR} ${staging})
    string(FIND "${text}" "${tree}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${file} names ${tree}:\n${text}")
    endif()
  endforeach()
endforeach()

# Route 1: pkg-config and the C compiler, as a Makefile would.
set(ENV{PKG_CONFIG_PATH} ${prefix}/${PEL_LIBDIR}/pkgconfig)
while(programs)
  list(POP_FRONT programs module source marker)
  step("pkg-config --modversion ${module}" ${PEL_PKG_CONFIG} --modversion ${module})
  string(STRIP "${step_output}" version)
  if(NOT version STREQUAL PEL_VERSION)
    message(FATAL_ERROR "${module}.pc gives version ${version}, not ${PEL_VERSION}")
  endif()
  step("pkg-config --cflags --libs ${module}" ${PEL_PKG_CONFIG} --cflags --libs ${module})
  separate_arguments(flags UNIX_COMMAND "${step_output}")
  step("pkg-config --variable=libdir ${module}" ${PEL_PKG_CONFIG} --variable=libdir ${module})
  string(STRIP "${step_output}" libdir)
  set(program ${PEL_WORK_DIR}/pkg-config/${module}_consumer)
  file(MAKE_DIRECTORY ${PEL_WORK_DIR}/pkg-config)
  step("compiling ${source} with pkg-config ${module}"
       ${PEL_C_COMPILER} -std=c99 -Wall -Wextra -Wpedantic -Werror ${PEL_TEST_DIR}/${source}
       -o ${program} ${flags} -Wl,-rpath,${libdir})
  run_consumer("${module} through pkg-config" ${program} "${marker}")
endwhile()

# Route 2: find_package(pel) from a CMake project.
run_cmake_consumer(find_package ${PEL_TEST_DIR}/consumer ${PEL_WORK_DIR}/cmake
                   -DCMAKE_PREFIX_PATH=${prefix} -DPEL_PREFIX=${prefix} -DPEL_EXPECTED_VERSION=${PEL_VERSION})
