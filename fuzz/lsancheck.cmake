# The leak check's own check, run by tools/test (not fuzzed: its name has no _fuzz).
tm_fuzz_target(lsan_check SOURCES lsan_check.cpp DEPS tm_platform_ui)
