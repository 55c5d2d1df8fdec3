tm_fuzz_target(readlist_file_fuzz SOURCES readlist_file.cpp DEPS tm_items tm_protocol tm_shell)
tm_fuzz_target(item_url_fuzz SOURCES item_url.cpp DEPS tm_items tm_protocol tm_shell)
