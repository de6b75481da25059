# One test program for the Windows platform layer: a suite per facility, plus the portable
# suites that check the same rules on both systems. The program doubles as the child that
# the spawner and single-instance tests start (see test_main.cpp).
add_executable(platform_windows_tests
  "${CMAKE_CURRENT_LIST_DIR}/test_main.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/text_windows_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/registry_windows_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/known_folders_windows_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/processes_windows_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/spawner_windows_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/files_windows_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/single_instance_windows_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/secret_store_windows_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/system_windows_test.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/command_line_test.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/directory_walk_test.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/copy_chunk_test.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/secrets_file_limit_test.cpp"
)
qhv_target(platform_windows_tests)
qhv_test_program(platform_windows_tests)
target_include_directories(platform_windows_tests PRIVATE "${PROJECT_SOURCE_DIR}/tests")
target_link_libraries(platform_windows_tests PRIVATE qhv_platform qhv_secrets qhv_test_support_child GTest::gtest)
if(TARGET qhv_wineprefix)
  add_dependencies(platform_windows_tests qhv_wineprefix)
endif()
# Each test is its own Wine start (about half a second with a running wineserver).
gtest_discover_tests(platform_windows_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
