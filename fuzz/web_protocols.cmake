tm_fuzz_target(web_http_response_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/web_http_response.cpp DEPS tm_internet tm_webdoc)
tm_fuzz_target(web_gopher_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/web_gopher.cpp DEPS tm_internet tm_webdoc)
# The FTP engine's readers built in, for the same reason.
tm_fuzz_target(web_ftp_listing_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/web_ftp_listing.cpp
               ${PROJECT_SOURCE_DIR}/internet/ftpclient.cpp DEPS tm_internet tm_webdoc)
# The routed layer is built into the target itself, so that the fuzzer sees
# its branches (the libraries are built without coverage).
tm_fuzz_target(web_routed_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/web_routed.cpp ${PROJECT_SOURCE_DIR}/internet/winsockrpc.cpp
               DEPS tm_internet tm_webdoc)
