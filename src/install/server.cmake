# The server side of the install layer: dashboard configuration, channel endpoints, the
# manifest and the version checks. The page's commands for them live in src/commands.
add_library(qhv_install_server STATIC
  "${CMAKE_CURRENT_LIST_DIR}/server_text.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/channel_endpoint.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/manifest.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/dashboard.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/versions.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/server_fetch.cpp"
)
qhv_target(qhv_install_server)
target_link_libraries(qhv_install_server PUBLIC qhv_core qhv_settings qhv_async qhv_http qhv_state
                                         PRIVATE ICU::uc)
target_precompile_headers(qhv_install_server PRIVATE <asio/awaitable.hpp> <asio/use_awaitable.hpp>)
# g++ 12 misreads the frame deletion of an inlined asio coroutine as a mismatched
# new/delete pair (a false positive of that compiler, gone in later ones).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(qhv_install_server PRIVATE -Wno-mismatched-new-delete)
endif()
