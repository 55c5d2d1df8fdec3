tm_fuzz_target(fsname_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/fsname_fuzz.cpp DEPS tm_platform_base)
