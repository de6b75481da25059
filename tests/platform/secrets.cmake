# The secret store's file fallback and the AppKey commands.
if(TARGET qhv_secrets)
  qhv_add_test(secret_store_tests
    SOURCES "${CMAKE_CURRENT_LIST_DIR}/secret_store_test.cpp" "${CMAKE_CURRENT_LIST_DIR}/secrets_file_limit_test.cpp"
    LIBS qhv_secrets qhv_test_support)
endif()
