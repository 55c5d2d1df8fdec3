tm_fuzz_target(macbinary_fuzz SOURCES macbinary_fuzz.cpp DEPS tm_items tm_shell)
