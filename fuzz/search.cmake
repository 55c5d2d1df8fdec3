tm_fuzz_target(hit_matcher_fuzz SOURCES hit_matcher.cpp DEPS tm_discuss tm_shell)
