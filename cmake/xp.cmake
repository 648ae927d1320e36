# Windows XP SP3 is the oldest system the 32-bit release must start on.
# qelmo_check_xp_imports(target): after linking, fail when the target imports a
# function that is not in cmake/xp-sp3-imports.txt. Only the i686 build is checked.
function(qelmo_check_xp_imports target)
  if(NOT QELMO_ARCH STREQUAL "i686")
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DEXE=$<TARGET_FILE:${target}>
            -DALLOWED=${CMAKE_SOURCE_DIR}/cmake/xp-sp3-imports.txt -P ${CMAKE_SOURCE_DIR}/cmake/check-imports.cmake
    VERBATIM)
endfunction()

# qelmo_add_xp_compat(target): the 32-bit modules carry base/xp_compat.c
# (GetTickCount64 for the posix-threads runtime on systems without it).
function(qelmo_add_xp_compat target)
  if(QELMO_ARCH STREQUAL "i686")
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/base/xp_compat.c)
  endif()
endfunction()
