# Dependencies of the Windows build (cross-compiled with mingw-w64, tested under Wine).
# Debian ships only zlib for mingw; the other libraries are built from Debian's source
# packages (cmake/QhvWindowsThirdParty.cmake). Layers join by adding themselves to
# QHV_LAYERS / QHV_TEST_DIRS once they build here.
find_package(Threads REQUIRED)

set(QHV_LAYERS core platform async settings http state jobs zip install offline launch detect config_sync net updater commands shell app)
# Every back-end suite but the window's; tests/CMakeLists.txt names the files left out here.
set(QHV_TEST_DIRS support core settings platform state http jobs zip install offline launch detect
                  config_sync net updater commands shell app)

# Header-only libraries, copied from the host's Debian packages into a folder of their own:
# handing the cross compiler the host's /usr/include would mix the two systems' headers.
set(QHV_WINDOWS_HEADER_ONLY_DIRS
  /usr/include/fmt
  /usr/include/nlohmann
  CACHE STRING "Host header folders copied for the Windows build")
set(qhv_third_party_include "${CMAKE_BINARY_DIR}/third-party/include")
foreach(dir IN LISTS QHV_WINDOWS_HEADER_ONLY_DIRS)
  if(NOT IS_DIRECTORY "${dir}")
    message(FATAL_ERROR "${dir} is missing: run scripts/setup.sh")
  endif()
  file(COPY "${dir}" DESTINATION "${qhv_third_party_include}")
endforeach()

add_library(fmt_header_only INTERFACE)
target_include_directories(fmt_header_only SYSTEM INTERFACE "${qhv_third_party_include}")
target_compile_definitions(fmt_header_only INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS fmt_header_only)

add_library(nlohmann_json_headers INTERFACE)
target_include_directories(nlohmann_json_headers SYSTEM INTERFACE "${qhv_third_party_include}")
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json_headers)

# The compiled libraries (curl, zlib, bzip2, liblzma, zstd, ICU) and spdlog and asio.
include(QhvWindowsThirdParty)

# Every run of a Windows program (test discovery, ctest) goes through Wine with a prefix of
# its own: $WINEPREFIX when set (scripts/test.sh makes a fresh one), else one in the build
# folder. The prefix is made (cmake/wine-prefix.sh) before the first test program runs: a prefix
# made on first use leaves its services holding that program's output pipe.
if(DEFINED ENV{WINEPREFIX} AND NOT "$ENV{WINEPREFIX}" STREQUAL "")
  set(QHV_WINEPREFIX "$ENV{WINEPREFIX}")
else()
  set(QHV_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
endif()
if(QHV_WINE)
  # Wine names Linux files in the locale's character set: a UTF-8 locale, so that Chinese file
  # names reach the tests whatever locale the caller has.
  set(qhv_wine_env WINEPREFIX=${QHV_WINEPREFIX} WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=" LC_ALL=C.UTF-8)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env ${qhv_wine_env} sh "${PROJECT_SOURCE_DIR}/cmake/wine-run.sh" "${QHV_WINE}")
  find_program(QHV_WINEBOOT wineboot REQUIRED)
  add_custom_command(
    OUTPUT "${QHV_WINEPREFIX}/system.reg"
    COMMAND /usr/bin/env ${qhv_wine_env} sh "${PROJECT_SOURCE_DIR}/cmake/wine-prefix.sh" "${QHV_WINEBOOT}" "${QHV_WINE}"
    COMMENT "Making the Wine prefix ${QHV_WINEPREFIX}"
    VERBATIM)
  add_custom_target(qhv_wineprefix DEPENDS "${QHV_WINEPREFIX}/system.reg")
endif()

if(QHV_BUILD_TESTS)
  # GoogleTest from the sources of Debian's googletest package, built for Windows.
  set(QHV_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  if(NOT EXISTS "${QHV_GOOGLETEST_SOURCE}/CMakeLists.txt")
    message(FATAL_ERROR "${QHV_GOOGLETEST_SOURCE} is missing: run scripts/setup.sh")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory("${QHV_GOOGLETEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
endif()
