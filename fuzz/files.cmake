tm_fuzz_target(macbinary_fuzz SOURCES macbinary_fuzz.cpp DEPS tm_items tm_shell)
tm_fuzz_target(desktop_exec_fuzz SOURCES desktop_exec_fuzz.cpp DEPS tm_items tm_shell)
