# Filing a recorded 20 000-user directory into the slot table beside only
# decoding its flats.
add_executable(sessionops_bench ${CMAKE_CURRENT_LIST_DIR}/sessionops_directory.cpp)
target_link_libraries(sessionops_bench PRIVATE tm_protocol tm_shell tm_items tm_platform_ui benchmark::benchmark)

# 1 000 subjects posted into the postbox of a generated 100 000-item section
# over the whole network path, against the server double (python3).
add_executable(sessionops_posts_bench ${CMAKE_CURRENT_LIST_DIR}/sessionops_posts.cpp)
target_link_libraries(sessionops_posts_bench PRIVATE tm_connect tm_protocol tm_shell tm_items tm_platform_linkmgr
                      benchmark::benchmark)
add_dependencies(sessionops_posts_bench tcplink)
target_compile_definitions(sessionops_posts_bench PRIVATE
  TCPLINK_DIR="$<TARGET_FILE_DIR:tcplink>"
  TESMARIN_PEER_SERVER="${PROJECT_SOURCE_DIR}/tests/peer/tesmarin_server.py")
