# A full spelling check of a long message through the engine stand-in,
# beside hunspell's own spell over the same words, and the recheck after one
# typed blank.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(BENCH_HUNSPELL QUIET IMPORTED_TARGET hunspell)
endif()
if(BENCH_HUNSPELL_FOUND)
  add_executable(spelling_bench ${CMAKE_CURRENT_LIST_DIR}/spelling.cpp)
  target_link_libraries(spelling_bench PRIVATE tm_discuss tm_shell PkgConfig::BENCH_HUNSPELL benchmark::benchmark)
endif()
