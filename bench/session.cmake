add_executable(session_bench ${CMAKE_CURRENT_LIST_DIR}/session_records.cpp)
target_link_libraries(session_bench PRIVATE tm_protocol tm_shell tm_items tm_platform_ui benchmark::benchmark)
