qhv_add_test(install_pipeline_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/pipeline_units_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pipeline_jobs_units_test.cpp
  LIBS qhv_install)
