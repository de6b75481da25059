# The Windows build's third-party libraries, under the target names the Linux build gets
# from find_package. The compiled ones are static mingw-w64 builds of Debian's source
# packages, made at configure time by scripts/windows-deps.sh into one prefix (a rerun with
# nothing new costs seconds); zlib is mingw-w64's own; spdlog and asio are header-only
# copies of the host's packages (never the host's /usr/include itself).
# Expects qhv_third_party_include and fmt::fmt from QhvWindowsDependencies.cmake.
set(QHV_WINDOWS_DEPS_PREFIX "${CMAKE_BINARY_DIR}/third-party/prefix" CACHE PATH
    "Prefix of the Windows build's compiled libraries (may be shared between build folders)")

find_program(QHV_BASH bash REQUIRED)
execute_process(
  COMMAND "${QHV_BASH}" "${PROJECT_SOURCE_DIR}/scripts/windows-deps.sh" "${QHV_WINDOWS_DEPS_PREFIX}"
  RESULT_VARIABLE qhv_deps_result)
if(NOT qhv_deps_result EQUAL 0)
  message(FATAL_ERROR "scripts/windows-deps.sh ${QHV_WINDOWS_DEPS_PREFIX} failed")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/scripts/windows-deps.sh")

set(qhv_deps_include "${QHV_WINDOWS_DEPS_PREFIX}/include")
set(qhv_deps_lib "${QHV_WINDOWS_DEPS_PREFIX}/lib")

# qhv_import_static(<target> <library file> [DEFINITIONS ...] [LINKS ...])
function(qhv_import_static target file)
  cmake_parse_arguments(I "" "INCLUDE" "DEFINITIONS;LINKS" ${ARGN})
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file} is missing: run scripts/setup.sh")
  endif()
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${file}"
    INTERFACE_COMPILE_DEFINITIONS "${I_DEFINITIONS}"
    INTERFACE_LINK_LIBRARIES "${I_LINKS}")
  if(DEFINED I_INCLUDE)
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${I_INCLUDE}")
  endif()
endfunction()

# mingw-w64's zlib: its headers are in the compiler's own include folder already, and naming
# that folder again would reorder the system headers.
qhv_import_static(ZLIB::ZLIB "/usr/${QHV_MINGW_TRIPLE}/lib/libz.a")
qhv_import_static(BZip2::BZip2 "${qhv_deps_lib}/libbz2.a" INCLUDE "${qhv_deps_include}")
qhv_import_static(LibLZMA::LibLZMA "${qhv_deps_lib}/liblzma.a" INCLUDE "${qhv_deps_include}"
                  DEFINITIONS LZMA_API_STATIC)
qhv_import_static(zstd::libzstd_static "${qhv_deps_lib}/libzstd.a" INCLUDE "${qhv_deps_include}")
# The project's name for zstd on both systems (the Linux build's is the shared library).
add_library(qhv::zstd ALIAS zstd::libzstd_static)

qhv_import_static(qhv::brotlicommon "${qhv_deps_lib}/libbrotlicommon.a" INCLUDE "${qhv_deps_include}")
qhv_import_static(qhv::brotlidec "${qhv_deps_lib}/libbrotlidec.a" INCLUDE "${qhv_deps_include}"
                  LINKS qhv::brotlicommon)
qhv_import_static(qhv::brotlienc "${qhv_deps_lib}/libbrotlienc.a" INCLUDE "${qhv_deps_include}"
                  LINKS qhv::brotlicommon)

# libcurl with Schannel (SSPI, CryptoAPI and CNG underneath) and its content decoders.
qhv_import_static(CURL::libcurl "${qhv_deps_lib}/libcurl.a" INCLUDE "${qhv_deps_include}"
                  DEFINITIONS CURL_STATICLIB
                  LINKS qhv::brotlidec zstd::libzstd_static ZLIB::ZLIB
                        ws2_32 crypt32 bcrypt advapi32)

# ICU's common library with the part of the data it loads, linked in.
qhv_import_static(ICU::data "${qhv_deps_lib}/libsicudt.a")
qhv_import_static(ICU::uc "${qhv_deps_lib}/libsicuuc.a" INCLUDE "${qhv_deps_include}"
                  DEFINITIONS U_STATIC_IMPLEMENTATION
                  LINKS ICU::data advapi32)

# Header-only: spdlog over the header-only fmt, asio as on Linux (its compiled part is
# qhv_asio_impl in src/async, which reads ASIO_INCLUDE_DIR).
set(QHV_WINDOWS_SPDLOG_DIR /usr/include/spdlog CACHE PATH "Host spdlog headers copied for the Windows build")
set(QHV_WINDOWS_ASIO_DIR /usr/include CACHE PATH "Host folder holding asio.hpp and asio/")
foreach(path IN ITEMS "${QHV_WINDOWS_SPDLOG_DIR}" "${QHV_WINDOWS_ASIO_DIR}/asio" "${QHV_WINDOWS_ASIO_DIR}/asio.hpp")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "${path} is missing: run scripts/setup.sh")
  endif()
  file(COPY "${path}" DESTINATION "${qhv_third_party_include}")
endforeach()

add_library(qhv_spdlog_header_only INTERFACE)
target_include_directories(qhv_spdlog_header_only SYSTEM INTERFACE "${qhv_third_party_include}")
target_compile_definitions(qhv_spdlog_header_only INTERFACE SPDLOG_HEADER_ONLY SPDLOG_FMT_EXTERNAL)
target_link_libraries(qhv_spdlog_header_only INTERFACE fmt::fmt Threads::Threads)
add_library(spdlog::spdlog ALIAS qhv_spdlog_header_only)
add_library(spdlog::spdlog_header_only ALIAS qhv_spdlog_header_only)

set(ASIO_INCLUDE_DIR "${qhv_third_party_include}")
add_library(qhv_asio INTERFACE)
target_include_directories(qhv_asio SYSTEM INTERFACE "${ASIO_INCLUDE_DIR}")
target_compile_definitions(qhv_asio INTERFACE ASIO_NO_DEPRECATED ASIO_STANDALONE ASIO_SEPARATE_COMPILATION)
target_link_libraries(qhv_asio INTERFACE Threads::Threads qhv_asio_impl ws2_32 mswsock)

# The check that each library works from a Windows program (tests/third_party).
list(APPEND QHV_TEST_DIRS third_party)
