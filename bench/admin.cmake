# The User Directory over 100 000 generated users, against the server double.
add_executable(directory_bench ${CMAKE_CURRENT_LIST_DIR}/admin_directory.cpp)
target_link_libraries(directory_bench PRIVATE tm_admin tm_connect tm_protocol tm_shell tm_items tm_platform_linkmgr
                      benchmark::benchmark)
add_dependencies(directory_bench tcplink)
target_compile_definitions(directory_bench PRIVATE
  TCPLINK_DIR="$<TARGET_FILE_DIR:tcplink>"
  TESMARIN_PEER_SERVER="${PROJECT_SOURCE_DIR}/tests/peer/tesmarin_server.py")
