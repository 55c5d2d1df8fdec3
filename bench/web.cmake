# Web engine benchmarks. gumbo and curl are only the yardsticks: when
# pkg-config cannot find them, the comparison runs are left out.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(GUMBO QUIET IMPORTED_TARGET gumbo)
  pkg_check_modules(LIBCURL QUIET IMPORTED_TARGET libcurl)
endif()

add_executable(web_parse_bench ${CMAKE_CURRENT_LIST_DIR}/web_parse.cpp ${CMAKE_CURRENT_LIST_DIR}/html_corpus.cpp)
target_link_libraries(web_parse_bench PRIVATE tm_webdoc tm_internet benchmark::benchmark)
if(GUMBO_FOUND)
  target_link_libraries(web_parse_bench PRIVATE PkgConfig::GUMBO)
  target_compile_definitions(web_parse_bench PRIVATE TM_BENCH_GUMBO=1)
endif()

add_executable(web_url_bench ${CMAKE_CURRENT_LIST_DIR}/web_url.cpp)
target_link_libraries(web_url_bench PRIVATE tm_internet tm_webdoc benchmark::benchmark)
if(LIBCURL_FOUND)
  target_link_libraries(web_url_bench PRIVATE PkgConfig::LIBCURL)
  target_compile_definitions(web_url_bench PRIVATE TM_BENCH_CURL=1)
endif()

# Fetching over HTTP from nginx beside curl; without nginx the runs are skipped.
add_executable(web_fetch_bench ${CMAKE_CURRENT_LIST_DIR}/web_fetch.cpp)
target_link_libraries(web_fetch_bench PRIVATE tm_internet tm_webdoc benchmark::benchmark)
