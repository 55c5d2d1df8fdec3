tm_fuzz_target(dib_bitmap_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/dib_bitmap.cpp DEPS tm_shell tm_webdoc)
