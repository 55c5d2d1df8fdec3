add_executable(items_bench items_pool.cpp)
target_link_libraries(items_bench PRIVATE tm_items tm_protocol tm_shell benchmark::benchmark)
add_executable(items_paint_bench items_paint.cpp)
target_link_libraries(items_paint_bench PRIVATE tm_items tm_protocol tm_shell benchmark::benchmark)
