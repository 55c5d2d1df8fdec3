# A 50 MB file down and up through the whole path (the download and upload
# jobs, envelopes, network session, tcplink) to a responder on tcplink as a
# server, beside plain TCP moving the same chunks in the same run; and the
# heap's peak at 5 MB against 50 MB.
add_executable(files_bench ${CMAKE_CURRENT_LIST_DIR}/files_transfer.cpp ${CMAKE_CURRENT_LIST_DIR}/net_plain.cpp)
target_link_libraries(files_bench PRIVATE tm_connect tm_protocol tm_shell tm_items tm_platform_linkmgr
                      benchmark::benchmark)
add_dependencies(files_bench tcplink)
target_compile_definitions(files_bench PRIVATE TCPLINK_DIR="$<TARGET_FILE_DIR:tcplink>")
