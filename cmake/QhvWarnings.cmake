# Warnings for our own targets only; third-party headers come in as SYSTEM.
add_library(qhv_warnings INTERFACE)
target_compile_options(qhv_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                              -Wcast-align -Wunused -Woverloaded-virtual)
# g++ 12 reports std::string's own inlined copies as overlapping (GCC bug 105329, a false
# positive inside libstdc++), at -O3 and, where a string's append is inlined into a
# coroutine, at -O2 as well.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(qhv_warnings INTERFACE -Wno-restrict)
endif()
if(QHV_WARNINGS_AS_ERRORS)
  target_compile_options(qhv_warnings INTERFACE -Werror)
endif()

# g++ 12 misreads the frame deletion of an inlined asio coroutine as a mismatched new/delete
# pair (a false positive of that compiler, gone in later ones): targets that inline
# coroutines call this.
function(qhv_quiet_coroutine_frames name)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${name} PRIVATE -Wno-mismatched-new-delete)
  endif()
endfunction()

# Every library and executable of ours links this.
function(qhv_target name)
  target_link_libraries(${name} PRIVATE qhv_warnings)
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
endfunction()
