add_executable(discuss_outline_bench discuss_outline.cpp)
target_link_libraries(discuss_outline_bench PRIVATE tm_discuss tm_items tm_protocol tm_shell benchmark::benchmark)

# The hit matcher beside a plain searcher per word and RE2 (the yardsticks;
# RE2 is left out when pkg-config cannot find it).
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(RE2 QUIET IMPORTED_TARGET re2)
endif()
add_executable(hit_matcher_bench ${CMAKE_CURRENT_LIST_DIR}/hit_matcher.cpp)
target_link_libraries(hit_matcher_bench PRIVATE tm_discuss tm_shell benchmark::benchmark)
if(RE2_FOUND)
  target_link_libraries(hit_matcher_bench PRIVATE PkgConfig::RE2)
  target_compile_definitions(hit_matcher_bench PRIVATE TM_BENCH_RE2=1)
endif()
