// Builds zip archives for tests at run time: every compression method, and the damaged
// forms a reader must cope with (wrong CRC, wrong sizes, no central directory, a leading
// split marker, data descriptors, ZIP64 records, odd names). The bytes are assembled
// here from the format, independently of the reader under test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qhv::test::zipfx {

namespace methods {
inline constexpr std::uint16_t kStored = 0;
inline constexpr std::uint16_t kDeflate = 8;
inline constexpr std::uint16_t kDeflate64 = 9;
inline constexpr std::uint16_t kBzip2 = 12;
inline constexpr std::uint16_t kLzma = 14;
inline constexpr std::uint16_t kZstd = 93;
inline constexpr std::uint16_t kXz = 95;
}  // namespace methods

struct ZipFixtureEntry {
  std::string name;  // the stored name bytes
  std::string data;  // the content before compression
  std::uint16_t method = methods::kDeflate;

  // Recorded in place of the true values (both headers).
  std::optional<std::uint32_t> crc;
  std::optional<std::uint64_t> declared_size;
  std::optional<std::uint16_t> recorded_method;  // e.g. an unknown number over stored bytes
  std::uint16_t extra_flags = 0;                 // ORed into the flags, e.g. 1 = encrypted
  bool utf8 = false;                             // flag bit 11
  bool data_descriptor = false;  // flag bit 3: zeros in the local header, a descriptor behind
  bool zip64 = false;            // ZIP64 extra fields in both headers
  bool lzma_end_marker = true;   // LZMA: write the end marker and set flag bit 1
  // Hostile directories: this entry has no local header or data of its own, its central
  // record points at those of the entry with this index (built before it).
  std::optional<std::size_t> shares_local_header_of;
  // The name the central directory records, when it differs from the local header's.
  std::optional<std::string> central_name;
  std::uint16_t version_made_by = 0x031E;  // Unix, 3.0
  std::uint32_t external_attributes = 0100644u << 16;
};

// Where the pieces of a built archive lie, for cutting it at an exact byte.
struct ZipLayout {
  std::vector<std::uint64_t> header_offsets;  // each local header
  std::vector<std::uint64_t> data_offsets;    // each entry's compressed data
  std::vector<std::uint64_t> data_sizes;      // its compressed length
  std::uint64_t central_offset = 0;
  std::uint64_t end_offset = 0;  // the classic end record
};

class ZipBuilder {
 public:
  ZipBuilder& add(ZipFixtureEntry entry);
  ZipBuilder& add(std::string name, std::string data, std::uint16_t method = methods::kDeflate);
  // A directory entry (name ending in "/", no data).
  ZipBuilder& add_dir(std::string name);
  // Starts the archive with the "PK 07 08" marker of a split archive written as one piece.
  ZipBuilder& leading_split_marker(bool on = true);
  // Leaves out the central directory and the end records.
  ZipBuilder& without_central_directory(bool on = true);
  // Writes the ZIP64 end record and locator even though nothing needs them.
  ZipBuilder& zip64_end_records(bool on = true);
  ZipBuilder& comment(std::string text);

  std::string build(ZipLayout* layout = nullptr) const;
  void write(const std::filesystem::path& path, ZipLayout* layout = nullptr) const;

 private:
  std::vector<ZipFixtureEntry> entries_;
  bool split_marker_ = false;
  bool no_central_ = false;
  bool zip64_end_ = false;
  std::string comment_;
};

// The data as the method compresses it (LZMA with the zip LZMA header). Deflate64 comes
// from a small encoder of our own that emits fixed-code blocks with matches up to 65,538
// bytes long and 65,536 bytes far.
std::string compress(std::uint16_t method, std::string_view data, bool lzma_end_marker = true);

std::uint32_t crc32_of(std::string_view data);

// Deterministic content that compresses somewhat: words, runs, repeats and noise.
std::string sample_content(std::size_t size, std::uint32_t seed);

void write_file(const std::filesystem::path& path, std::string_view data);
std::string read_file(const std::filesystem::path& path);

// Whether a program is on PATH (for fixtures made by other tools).
bool have_program(std::string_view name);
// Runs a shell command line built only from the test's own paths; answers its exit status.
int run_command(const std::string& command_line);

}  // namespace qhv::test::zipfx
