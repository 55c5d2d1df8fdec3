tm_fuzz_target(web_gif_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/web_gif.cpp DEPS tm_webdoc tm_internet)
