# The consumer programs, each linked to one library by its pel:: name, the
# same whether pel came through find_package or add_subdirectory. Headers come
# only through those targets: the sources sit in a directory without them.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
function(consumer name source library)
  add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${source})
  set_target_properties(${name} PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  target_link_libraries(${name} PRIVATE ${library})
endfunction()

consumer(vector_consumer vector_consumer.c pel::pel_arm64)
if(PEL_WITH_EARLIER)
  consumer(pellib_consumer earlier_consumer.c pel::pellib)
  consumer(pel_linux_consumer earlier_consumer.c pel::pel_linux)
endif()
