# The window manager: posting and dispatching a message, painting a window
# full of text, many timers due at once, and the processor time of a wait.
add_executable(ui_bench ${CMAKE_CURRENT_LIST_DIR}/ui_queue.cpp ${CMAKE_CURRENT_LIST_DIR}/ui_paint.cpp)
target_link_libraries(ui_bench PRIVATE tm_platform_ui benchmark::benchmark_main)
