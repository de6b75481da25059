# Warnings for our own targets only; third-party headers come in as SYSTEM.
add_library(qhv_warnings INTERFACE)
target_compile_options(qhv_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                              -Wcast-align -Wunused -Woverloaded-virtual)
if(QHV_WARNINGS_AS_ERRORS)
  target_compile_options(qhv_warnings INTERFACE -Werror)
endif()

# Every library and executable of ours links this.
function(qhv_target name)
  target_link_libraries(${name} PRIVATE qhv_warnings)
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
endfunction()
