# The download engine class's text codecs (UTF-16 crossing, URL escaping over libiconv).
add_library(qelmo_text_codecs STATIC ${CMAKE_CURRENT_LIST_DIR}/text_codecs.cpp)
target_link_libraries(qelmo_text_codecs PUBLIC qelmo_iconv qelmo_http qelmo_base kernel32)
