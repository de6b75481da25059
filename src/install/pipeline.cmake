# The install pipeline: install, update and repair jobs with their scan, downloads,
# verification, progress and job log.
add_library(qhv_install STATIC
  ${CMAKE_CURRENT_LIST_DIR}/chunk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/digest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fetch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folder_claims.cpp
  ${CMAKE_CURRENT_LIST_DIR}/game_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_jobs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_id.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/patch_seam.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipeline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipeline_phases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/retry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/selection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tickers.cpp
)
qhv_target(qhv_install)
target_link_libraries(qhv_install PUBLIC qhv_install_server qhv_state qhv_http qhv_async qhv_core qhv_settings qhv_platform
                                  PRIVATE OpenSSL::Crypto)
target_precompile_headers(qhv_install PRIVATE <asio/awaitable.hpp> <asio/use_awaitable.hpp> <asio/co_spawn.hpp>)
# g++ 12 misreads the frame deletion of an inlined asio coroutine as a mismatched
# new/delete pair (a false positive of that compiler, gone in later ones).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(qhv_install PRIVATE -Wno-mismatched-new-delete)
endif()
