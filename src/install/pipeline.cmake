# The install pipeline: install, update and repair jobs with their scan, downloads,
# verification, progress and job log.
add_library(qhv_install STATIC
  ${CMAKE_CURRENT_LIST_DIR}/digest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folder_claims.cpp
  ${CMAKE_CURRENT_LIST_DIR}/game_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_id.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/retry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/selection.cpp
)
qhv_target(qhv_install)
target_link_libraries(qhv_install PUBLIC qhv_install_server qhv_core qhv_settings qhv_asio OpenSSL::Crypto)
