tm_fuzz_target(items_record_fuzz SOURCES items_record.cpp DEPS tm_items tm_protocol tm_shell)
