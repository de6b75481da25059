# Writes a C++ source that holds every file below PAGE_DIR as a byte array, with its path
# ("/index.html") and content type, and defines qhv::shell::embedded_assets().
#
#   cmake -DPAGE_DIR=<folder with index.html> -DOUTPUT=<file.cpp> -P embed_assets.cmake
#
# The output is replaced only when its content changes, so an unchanged page does not
# recompile anything.
cmake_minimum_required(VERSION 3.25)

if(NOT EXISTS "${PAGE_DIR}/index.html")
  message(FATAL_ERROR "embed_assets: ${PAGE_DIR} holds no index.html")
endif()

function(content_type file out)
  get_filename_component(ext "${file}" LAST_EXT)
  string(TOLOWER "${ext}" ext)
  set(utf8 "; charset=utf-8")
  if(ext STREQUAL ".html")
    set(type "text/html${utf8}")
  elseif(ext STREQUAL ".js" OR ext STREQUAL ".mjs")
    set(type "text/javascript${utf8}")
  elseif(ext STREQUAL ".css")
    set(type "text/css${utf8}")
  elseif(ext STREQUAL ".txt")
    set(type "text/plain${utf8}")
  elseif(ext STREQUAL ".json")
    set(type "application/json")
  elseif(ext STREQUAL ".svg")
    set(type "image/svg+xml")
  elseif(ext STREQUAL ".png")
    set(type "image/png")
  elseif(ext STREQUAL ".ico")
    set(type "image/x-icon")
  elseif(ext STREQUAL ".webp")
    set(type "image/webp")
  elseif(ext STREQUAL ".woff2")
    set(type "font/woff2")
  elseif(ext STREQUAL ".woff")
    set(type "font/woff")
  else()
    set(type "application/octet-stream")
  endif()
  set(${out} "${type}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE "${PAGE_DIR}" "${PAGE_DIR}/*")
list(SORT files)

string(REPEAT "0x[0-9a-f][0-9a-f]," 24 line_of_bytes)
set(arrays "")
set(rows "")
set(index 0)
foreach(rel IN LISTS files)
  # Paths become C++ string literals: only plain file-name characters are accepted.
  if(NOT rel MATCHES "^[A-Za-z0-9._/-]+$")
    message(FATAL_ERROR "embed_assets: unexpected file name ${rel}")
  endif()
  file(READ "${PAGE_DIR}/${rel}" hex HEX)
  file(SIZE "${PAGE_DIR}/${rel}" size)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(${line_of_bytes})" "\\1\n    " bytes "${bytes}")
  content_type("${rel}" type)
  # A trailing zero keeps empty files valid C++; the span's size leaves it out.
  string(APPEND arrays "alignas(16) const unsigned char kAsset${index}[] = {\n    ${bytes}0};\n")
  string(APPEND rows "    {\"/${rel}\", \"${type}\", std::span<const unsigned char>(kAsset${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(source "// Generated from ${PAGE_DIR} by embed_assets.cmake; do not edit.
#include \"shell/asset_table.h\"

namespace qhv::shell {

namespace {

${arrays}
const Asset kAssets[] = {
${rows}};

}  // namespace

std::span<const Asset> embedded_assets() { return kAssets; }

}  // namespace qhv::shell
")

file(WRITE "${OUTPUT}.tmp" "${source}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
