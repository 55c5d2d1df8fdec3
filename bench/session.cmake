add_executable(session_bench ${CMAKE_CURRENT_LIST_DIR}/session_records.cpp)
target_link_libraries(session_bench PRIVATE tm_protocol tm_shell tm_items tm_platform_ui benchmark::benchmark)

# The logon and the 1000 children over the whole network path, against the
# server double (python3).
add_executable(session_network_bench ${CMAKE_CURRENT_LIST_DIR}/session_network.cpp)
target_link_libraries(session_network_bench PRIVATE tm_connect tm_protocol tm_shell tm_items tm_platform_linkmgr
                      benchmark::benchmark)
add_dependencies(session_network_bench tcplink)
target_compile_definitions(session_network_bench PRIVATE
  TCPLINK_DIR="$<TARGET_FILE_DIR:tcplink>"
  TESMARIN_PEER_SERVER="${PROJECT_SOURCE_DIR}/tests/peer/tesmarin_server.py")
