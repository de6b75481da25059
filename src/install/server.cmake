# The server side of the install layer: dashboard configuration, channel endpoints, the
# manifest and the version checks.
add_library(qhv_install_server STATIC
  "${CMAKE_CURRENT_LIST_DIR}/server_text.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/channel_endpoint.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/manifest.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/dashboard.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/versions.cpp"
)
qhv_target(qhv_install_server)
target_link_libraries(qhv_install_server PUBLIC qhv_core qhv_settings PRIVATE ICU::uc)
