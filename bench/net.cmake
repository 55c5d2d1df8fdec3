# Round trip and one-way throughput through the network manager and each link,
# tcplink beside plain TCP and the others beside tcplink, in the same run.
add_executable(net_bench net_link.cpp net_plain.cpp)
target_link_libraries(net_bench PRIVATE tm_platform_linkmgr benchmark::benchmark_main)
add_dependencies(net_bench tcplink spxlink nblink vineslink)
target_compile_definitions(net_bench PRIVATE TCPLINK_DIR="$<TARGET_FILE_DIR:tcplink>")
