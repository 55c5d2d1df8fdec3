# Filing a recorded 20 000-user directory into the slot table beside only
# decoding its flats.
add_executable(sessionops_bench ${CMAKE_CURRENT_LIST_DIR}/sessionops_directory.cpp)
target_link_libraries(sessionops_bench PRIVATE tm_protocol tm_shell tm_items tm_platform_ui benchmark::benchmark)
