# The per-user secret store (Secret Service or a private file). The AppKey commands built on
# it live with the command table.
add_library(qhv_secrets STATIC
  "${CMAKE_CURRENT_LIST_DIR}/secrets_file.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/${QHV_PLATFORM_SYSTEM}/secret_store_${QHV_PLATFORM_SYSTEM}.cpp"
)
qhv_target(qhv_secrets)
target_link_libraries(qhv_secrets PUBLIC qhv_core nlohmann_json::nlohmann_json PRIVATE fmt::fmt)
if(WIN32)
  # The Credential Manager, and the platform layer's text and file calls.
  target_link_libraries(qhv_secrets PUBLIC qhv_platform advapi32)
else()
  pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
  target_link_libraries(qhv_secrets PRIVATE PkgConfig::LIBSECRET)
endif()
