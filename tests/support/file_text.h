// A file's whole content, byte for byte: what the tests compare files by.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qhv::test {

// Empty when the file is missing or cannot be read.
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace qhv::test
