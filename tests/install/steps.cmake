# What the drivers of the install tests share (cmake -P; variables from
# tests/install/CMakeLists.txt). Every step that fails stops the test with its
# command and output.

function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(JOIN " " command ${ARGN})
    message(FATAL_ERROR "${what} failed (${status})\ncommand: ${command}\n"
                        "--- stdout:\n${out}\n--- stderr:\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

# The library's own main would print its demonstration instead of the marker.
function(run_consumer what program marker)
  step("${what}" ${program})
  if(NOT step_output MATCHES "${marker}")
    message(FATAL_ERROR "${what}: ${program} did not print \"${marker}\"; its output:\n${step_output}")
  endif()
endfunction()

# run_cmake_consumer(<how pel is found> <project dir> <build dir> <configure arguments...>)
# Configures and builds the CMake project, whose programs are those of
# consumer_targets.cmake, and runs each of them. PEL_BUILD_JOBS, if set, is
# the number of jobs the build may run at once.
function(run_cmake_consumer how source build)
  set(generator -G ${PEL_GENERATOR})
  if(PEL_MAKE_PROGRAM)
    list(APPEND generator -DCMAKE_MAKE_PROGRAM=${PEL_MAKE_PROGRAM})
  endif()
  step("configuring the CMake consumer (${how})"
       ${CMAKE_COMMAND} -S ${source} -B ${build} ${generator}
       -DCMAKE_BUILD_TYPE=${PEL_CONFIG} -DCMAKE_C_COMPILER=${PEL_C_COMPILER}
       -DPEL_WITH_EARLIER=${PEL_WITH_EARLIER} ${ARGN})
  set(jobs)
  if(PEL_BUILD_JOBS)
    set(jobs --parallel ${PEL_BUILD_JOBS})
  endif()
  step("building the CMake consumer (${how})" ${CMAKE_COMMAND} --build ${build} --config ${PEL_CONFIG} ${jobs})
  set(targets vector_consumer "vector consumer: ok")
  if(PEL_WITH_EARLIER)
    list(APPEND targets pellib_consumer "earlier consumer: ok" pel_linux_consumer "earlier consumer: ok")
  endif()
  while(targets)
    list(POP_FRONT targets name marker)
    set(program ${build}/bin/${PEL_CONFIG}/${name})
    if(NOT EXISTS ${program})
      set(program ${build}/bin/${name})
    endif()
    run_consumer("${name} through ${how}" ${program} "${marker}")
  endwhile()
endfunction()
