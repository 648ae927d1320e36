# libiconv for the target, as the imported library qelmo_iconv. scripts/libiconv.sh
# fetches the pinned sources and builds them once into QELMO_DEPS_DIR; configuring
# again finds the built library there and rebuilds nothing.
set(QELMO_DEPS_DIR "${CMAKE_SOURCE_DIR}/build/deps" CACHE PATH "Where fetched and built dependencies are kept")
execute_process(
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/libiconv.sh ${QELMO_ARCH} ${QELMO_DEPS_DIR}
  RESULT_VARIABLE libiconv_result)
if(NOT libiconv_result EQUAL 0)
  message(FATAL_ERROR "libiconv could not be fetched or built (scripts/libiconv.sh ${QELMO_ARCH})")
endif()
set(QELMO_LIBICONV_DIR ${QELMO_DEPS_DIR}/libiconv-1.14-${QELMO_ARCH})
add_library(qelmo_iconv STATIC IMPORTED GLOBAL)
set_target_properties(qelmo_iconv PROPERTIES
  IMPORTED_LOCATION ${QELMO_LIBICONV_DIR}/lib/libiconv.a
  INTERFACE_INCLUDE_DIRECTORIES ${QELMO_LIBICONV_DIR}/include)
