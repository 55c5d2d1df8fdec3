tm_fuzz_target(web_url_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/web_url.cpp DEPS tm_internet tm_webdoc)
tm_fuzz_target(web_html_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/web_html.cpp DEPS tm_webdoc tm_internet)
