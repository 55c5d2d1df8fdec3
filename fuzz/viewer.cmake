# The viewer kit's own filters over any file: text told from the rest,
# UTF-8 or 1252 text made 1252, a program's bytes shown.
tm_fuzz_target(viewer_filters_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/viewer_filters_fuzz.cpp DEPS tm_platform_viewer)
