add_executable(flat_bench flat_bench.cpp)
target_link_libraries(flat_bench PRIVATE tm_protocol tm_shell tm_items benchmark::benchmark)
# Count the library's heap calls: every malloc and realloc of our code goes
# through the counting wrappers in the benchmark.
target_link_options(flat_bench PRIVATE -Wl,--wrap=malloc -Wl,--wrap=realloc)
