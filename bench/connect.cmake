# A request and its reply through the whole network path (network session,
# network manager, tcplink, loopback, tcplink as a server and back) beside a
# plain TCP ping-pong of the same bytes.
add_executable(connect_bench connect_roundtrip.cpp net_plain.cpp)
target_link_libraries(connect_bench PRIVATE tm_connect tm_protocol tm_shell tm_items tm_platform_linkmgr
                      benchmark::benchmark_main)
add_dependencies(connect_bench tcplink)
target_compile_definitions(connect_bench PRIVATE TCPLINK_DIR="$<TARGET_FILE_DIR:tcplink>")
