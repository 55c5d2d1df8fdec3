# The message list over a section of 100 000 postings the server double
# (python3) makes when it starts, over the whole network path: the first
# fully painted screen, then a page-down through 200 screens.
add_executable(messagelist_bench ${CMAKE_CURRENT_LIST_DIR}/messagelist.cpp)
target_link_libraries(messagelist_bench PRIVATE tm_discuss tm_connect tm_protocol tm_shell tm_items
                      tm_platform_linkmgr tm_platform_ui benchmark::benchmark)
add_dependencies(messagelist_bench tcplink)
target_compile_definitions(messagelist_bench PRIVATE
  TCPLINK_DIR="$<TARGET_FILE_DIR:tcplink>"
  TESMARIN_PEER_SERVER="${PROJECT_SOURCE_DIR}/tests/peer/tesmarin_server.py")
# A small run (3000 postings, ten screens) in ctest, only to see that the
# benchmark still works; its times are not looked at.
if(TESMARIN_TESTS)
  add_test(NAME messagelist_bench_smoke COMMAND messagelist_bench --smoke)
  set_tests_properties(messagelist_bench_smoke PROPERTIES ENVIRONMENT PYTHONDONTWRITEBYTECODE=1 TIMEOUT 120)
endif()
