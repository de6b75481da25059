find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
find_package(LibLZMA REQUIRED)
find_package(zstd REQUIRED)
# The project's name for zstd on both systems (the Windows build links the static library).
add_library(qhv::zstd ALIAS zstd::libzstd_shared)
find_package(ICU REQUIRED COMPONENTS uc)
find_package(PkgConfig REQUIRED)

# asio is header-only here and ships no CMake package.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(qhv_asio INTERFACE)
target_include_directories(qhv_asio SYSTEM INTERFACE "${ASIO_INCLUDE_DIR}")
target_compile_definitions(qhv_asio INTERFACE ASIO_NO_DEPRECATED ASIO_STANDALONE ASIO_SEPARATE_COMPILATION)
# qhv_asio_impl (src/async) holds asio's compiled implementation.
target_link_libraries(qhv_asio INTERFACE Threads::Threads qhv_asio_impl)

if(QHV_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
