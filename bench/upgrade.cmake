# An upgrade of ten files (20 MiB) beside a plain fetch of the same amount
# into the local cache, over the whole network path against the server
# double (python3).
add_executable(upgrade_bench ${CMAKE_CURRENT_LIST_DIR}/upgrade.cpp)
target_link_libraries(upgrade_bench PRIVATE tm_connect tm_protocol tm_shell tm_items tm_platform_linkmgr
                      benchmark::benchmark)
add_dependencies(upgrade_bench tcplink)
target_compile_definitions(upgrade_bench PRIVATE
  TCPLINK_DIR="$<TARGET_FILE_DIR:tcplink>"
  TESMARIN_PEER_SERVER="${PROJECT_SOURCE_DIR}/tests/peer/tesmarin_server.py")
