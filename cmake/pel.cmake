# Helpers that give every variant the same shape.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# pel_add_module(<name> [OBJECT] [POLICY FUSED|UNFUSED] SOURCES <...>)
# One module of the codec: a static library of position-independent code that
# the shared libraries and the tests link, so each file is compiled once for
# all of them and a library keeps only what its exports reach. Includes are
# written from the project root ("key/key.h"); everything else the module may
# use it states itself with target_link_libraries, and only that is on its
# include path (a module that does not link Eigen cannot include it).
# OBJECT makes an object library instead: for the exported functions, which
# nothing inside a library calls, so an archive would drop them.
# Every module is listed in the global property PEL_MODULES.
# POLICY builds the module under one rounding policy (PELMO_FUSED, for its
# users too): explicit fused multiply-add, or every product and sum rounded.
function(pel_add_module name)
  cmake_parse_arguments(ARG "OBJECT" "POLICY" "SOURCES" ${ARGN})
  if(ARG_OBJECT)
    add_library(${name} OBJECT ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  # Each function in a section of its own, so that the shared libraries' linker
  # drops what their exports do not reach (pel_add_shared).
  target_compile_options(${name} PRIVATE -ffunction-sections -fdata-sections)
  set_property(GLOBAL APPEND PROPERTY PEL_MODULES ${name})
  if(ARG_POLICY STREQUAL "FUSED")
    target_compile_definitions(${name} PUBLIC PELMO_FUSED=1)
  elseif(ARG_POLICY STREQUAL "UNFUSED")
    target_compile_definitions(${name} PUBLIC PELMO_FUSED=0)
  elseif(ARG_POLICY)
    message(FATAL_ERROR "pel_add_module(${name}): POLICY is FUSED or UNFUSED, not ${ARG_POLICY}")
  endif()
endfunction()

# pel_add_shared(<target> OUTPUT_NAME <file stem> MODULES <modules...> SOURCES <...>
#                EXPORTS <symbols...> DESCRIPTION <one line for pkg-config>)
# A deliverable: its modules plus the given sources, exporting exactly EXPORTS,
# installed with a pkg-config file and as pel::<target> of the CMake package.
# The same name is an alias in the build itself, so a project that adds this
# one with add_subdirectory links the target it would link once installed.
function(pel_add_shared target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;DESCRIPTION" "MODULES;SOURCES;EXPORTS" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  add_library(pel::${target} ALIAS ${target})
  # Linked privately, the modules and their Eigen, JSON and zlib stay out of
  # the CMake export and the .pc files: a consumer needs only the plain C
  # header, and the loader brings zlib as the library's own dependency.
  target_link_libraries(${target} PRIVATE ${ARG_MODULES})
  target_include_directories(${target} INTERFACE
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  # libpel_arm64.so.0.1.0, with the soname libpel_arm64.so.0 and the link name
  # libpel_arm64.so as links to it (libpel_arm64.0.dylib on macOS).
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${ARG_OUTPUT_NAME}
                        VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  if(APPLE)
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)
    list(TRANSFORM ARG_EXPORTS PREPEND "_" OUTPUT_VARIABLE mach_names)
    list(JOIN mach_names "\n" body)
    file(WRITE ${list_file} "${body}\n")
    target_link_options(${target} PRIVATE "LINKER:-exported_symbols_list,${list_file}" "LINKER:-dead_strip")
  elseif(NOT WIN32)
    # Visibility already hides the C++ internals; the script also keeps the
    # toolchain's own symbols out of the dynamic table.
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    list(JOIN ARG_EXPORTS ";\n    " body)
    file(WRITE ${script} "{\n  global:\n    ${body};\n  local: *;\n};\n")
    target_link_options(${target} PRIVATE "LINKER:--version-script=${script}" "LINKER:--no-undefined"
                        "LINKER:--gc-sections")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
  endif()
  install(TARGETS ${target} EXPORT pelTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  pel_install_pkg_config(${target} ${ARG_OUTPUT_NAME} "${ARG_DESCRIPTION}")
endfunction()

# pel_install_pkg_config(<name> <file stem> <description>)
# <name>.pc for the shared library <file stem><platform suffix>. The prefix is
# found relative to the .pc file itself, so the installed tree may be moved.
function(pel_install_pkg_config name stem description)
  set(pc_name ${name})
  set(pc_description "${description}")
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(pc_prefix "${CMAKE_INSTALL_PREFIX}")
    set(pc_libdir "${CMAKE_INSTALL_FULL_LIBDIR}")
    set(pc_includedir "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
  else()
    file(RELATIVE_PATH up "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
    string(REGEX REPLACE "/$" "" up "${up}")
    set(pc_prefix "\${pcfiledir}/${up}")
    set(pc_libdir "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
    set(pc_includedir "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
  endif()
  # The linker finds lib<name> by -l<name>; a file without the prefix (pellib)
  # only by its path.
  set(lib_prefix "${CMAKE_SHARED_LIBRARY_PREFIX}")
  string(FIND "${stem}" "${lib_prefix}" at)
  if(lib_prefix AND at EQUAL 0)
    string(LENGTH "${lib_prefix}" length)
    string(SUBSTRING "${stem}" ${length} -1 link_name)
    set(pc_libs "-L\${libdir} -l${link_name}")
  else()
    set(pc_libs "\${libdir}/${stem}${CMAKE_SHARED_LIBRARY_SUFFIX}")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/pel.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

# pel_install_package()
# The CMake package: find_package(pel CONFIG) defines pel::<target> for every
# shared library built here. Call once every library is defined.
function(pel_install_package)
  set(destination ${CMAKE_INSTALL_LIBDIR}/cmake/pel)
  install(EXPORT pelTargets NAMESPACE pel:: DESTINATION ${destination})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/pelConfig.cmake.in
      ${PROJECT_BINARY_DIR}/pelConfig.cmake INSTALL_DESTINATION ${destination})
  # Before 1.0 a minor release may change the interface: 0.1 satisfies only a
  # request for 0.1.x. Becomes SameMajorVersion at 1.0.
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/pelConfigVersion.cmake
      COMPATIBILITY SameMinorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/pelConfig.cmake ${PROJECT_BINARY_DIR}/pelConfigVersion.cmake
          DESTINATION ${destination})
endfunction()
