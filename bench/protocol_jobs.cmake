add_executable(protocol_jobs_bench ${CMAKE_CURRENT_LIST_DIR}/protocol_jobs.cpp)
target_link_libraries(protocol_jobs_bench PRIVATE tm_protocol tm_shell tm_items tm_platform_ui benchmark::benchmark)
