tm_fuzz_target(clipboard_text_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/clipboard_text.cpp DEPS tm_platform_ui)
