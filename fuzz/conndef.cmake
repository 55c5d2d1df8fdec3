tm_fuzz_target(conndef_fuzz SOURCES conndef_fuzz.cpp DEPS tm_connect tm_protocol tm_shell tm_items)
