# A 1 MiB file of random bytes over a paced serial line at 2 Mbit/s, clean and
# noisy, each way through the program's serial session; beside it sz to rz
# (lrzsz) on the same kind of clean line.
add_executable(serial_bench serial_line.cpp ${PROJECT_SOURCE_DIR}/tests/support/temp_home.cpp)
target_include_directories(serial_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(serial_bench PRIVATE tm_connect tm_protocol tm_shell tm_items tm_platform_linkmgr util
                      benchmark::benchmark_main)
target_compile_definitions(serial_bench PRIVATE
                           TESMARIN_PEER_SERVER="${PROJECT_SOURCE_DIR}/tests/peer/tesmarin_server.py")
