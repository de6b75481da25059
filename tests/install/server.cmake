qhv_add_test(install_server_tests
  SOURCES
    "${CMAKE_CURRENT_LIST_DIR}/server_records_test.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/server_endpoint_test.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/server_versions_test.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/server_network_test.cpp"
  LIBS qhv_install_server qhv_commands qhv_test_support_http)
