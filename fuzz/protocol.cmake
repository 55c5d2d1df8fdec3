tm_fuzz_target(envelope_fuzz SOURCES envelope_fuzz.cpp DEPS tm_protocol tm_shell tm_items)
