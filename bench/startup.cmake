# Start-up of the whole program to a shown main frame and back out, run as
# a process five times; the median and any work done twice are reported.
add_executable(startup_driver startup_driver.cpp)
target_link_libraries(startup_driver PRIVATE tm_app)
# linked as the program is
tm_program(startup_driver)
add_executable(startup_bench startup.cpp)
add_dependencies(startup_bench startup_driver)
target_compile_definitions(startup_bench PRIVATE STARTUP_DRIVER="$<TARGET_FILE:startup_driver>")
