qhv_add_test(install_pipeline_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/pipeline_units_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pipeline_jobs_units_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pipeline_install_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pipeline_download_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pipeline_fetch_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pipeline_jobs_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pipeline_tickers_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pipeline_settings_test.cpp
  LIBS qhv_install qhv_commands qhv_test_support_http)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(install_pipeline_tests PRIVATE -Wno-mismatched-new-delete)
endif()
