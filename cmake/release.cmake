# qelmo_release_module(target [ABSENT texts...]): a module that ships (the program, or
# one it carries). After linking, its symbols and debug sections go to
# symbols/<file name>.debug in the build folder (to read the addresses of a crash
# report with), the module is stripped of them, and its headers are checked
# (cmake/check-pe.cmake), with the texts it must not hold. Rewriting the module also
# rounds the raw size of its resource section up to the file alignment: ld leaves it
# unrounded when it merges several resource files.
function(qelmo_release_module target)
  cmake_parse_arguments(R "" "" "ABSENT" ${ARGN})
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
    return()
  endif()
  set(symbols ${CMAKE_BINARY_DIR}/symbols)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${symbols}
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${symbols}/$<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --long-section-names disable $<TARGET_FILE:${target}>
    COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:${target}> "-DABSENT=${R_ABSENT}"
            -P ${CMAKE_SOURCE_DIR}/cmake/check-pe.cmake
    VERBATIM)
endfunction()
