# The Web pane's layout and the GIF decoder; gumbo and giflib are only the
# yardsticks, left out when they are not installed.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(WEBVIEW_GUMBO QUIET IMPORTED_TARGET gumbo)
endif()
add_executable(web_layout_bench ${CMAKE_CURRENT_LIST_DIR}/web_layout.cpp ${CMAKE_CURRENT_LIST_DIR}/html_corpus.cpp)
target_link_libraries(web_layout_bench PRIVATE tm_webdoc tm_internet benchmark::benchmark)
if(WEBVIEW_GUMBO_FOUND)
  target_link_libraries(web_layout_bench PRIVATE PkgConfig::WEBVIEW_GUMBO)
  target_compile_definitions(web_layout_bench PRIVATE TM_BENCH_GUMBO=1)
endif()

add_executable(web_gif_bench ${CMAKE_CURRENT_LIST_DIR}/web_gif.cpp)
target_link_libraries(web_gif_bench PRIVATE tm_webdoc tm_internet benchmark::benchmark)
find_library(WEBVIEW_GIFLIB gif)
find_path(WEBVIEW_GIFLIB_INCLUDE gif_lib.h)
if(WEBVIEW_GIFLIB AND WEBVIEW_GIFLIB_INCLUDE)
  target_link_libraries(web_gif_bench PRIVATE ${WEBVIEW_GIFLIB})
  target_compile_definitions(web_gif_bench PRIVATE TM_BENCH_GIFLIB=1)
endif()

add_executable(web_arrival_bench ${CMAKE_CURRENT_LIST_DIR}/web_arrival.cpp)
target_link_libraries(web_arrival_bench PRIVATE tm_webdoc tm_internet benchmark::benchmark)
