add_executable(items_bench items_pool.cpp)
target_link_libraries(items_bench PRIVATE tm_items tm_protocol tm_shell benchmark::benchmark)
