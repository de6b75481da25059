// One entry of a zip archive as the reader describes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qhv::zip {

// Compression method numbers as archives store them.
namespace method {
inline constexpr std::uint16_t kStored = 0;
inline constexpr std::uint16_t kDeflate = 8;
inline constexpr std::uint16_t kDeflate64 = 9;
inline constexpr std::uint16_t kBzip2 = 12;
inline constexpr std::uint16_t kLzma = 14;
inline constexpr std::uint16_t kZstd = 93;
inline constexpr std::uint16_t kXz = 95;
inline constexpr std::uint16_t kAes = 99;  // always encrypted
}  // namespace method

bool is_supported_method(std::uint16_t m);
// "stored", "deflate", ... or "method 42".
std::string method_name(std::uint16_t m);

// General-purpose flag bits.
namespace flag {
inline constexpr std::uint16_t kEncrypted = 1u << 0;
inline constexpr std::uint16_t kLzmaEndMarker = 1u << 1;
inline constexpr std::uint16_t kDataDescriptor = 1u << 3;
inline constexpr std::uint16_t kStrongEncryption = 1u << 6;
inline constexpr std::uint16_t kUtf8Name = 1u << 11;
}  // namespace flag

struct ZipEntry {
  std::string name;  // as UTF-8: stored bytes with flag bit 11, converted from CP437 without
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;  // from the central directory; in a stream, where the
                                          // local header began
  std::uint32_t dos_date_time = 0;        // date in the high half, time in the low half
  std::uint16_t version_made_by = 0;      // central directory only
  std::uint32_t external_attributes = 0;  // central directory only

  // A folder entry: its name ends with "/" or "\".
  bool is_dir() const {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
  }
  bool is_encrypted() const {
    return (flags & (flag::kEncrypted | flag::kStrongEncryption)) != 0 || method == method::kAes;
  }
  // The sizes and CRC are (also) kept in a descriptor behind the data.
  bool has_data_descriptor() const { return (flags & flag::kDataDescriptor) != 0; }
  // A Unix symbolic link by its recorded mode (central directory only). Extraction writes
  // such an entry as a plain file holding the link text, or leaves it out; never a link.
  bool is_symlink() const;
  // The name as a safe path relative to the extraction folder (see safe_path.h).
  std::optional<std::filesystem::path> safe_path() const;
};

}  // namespace qhv::zip
