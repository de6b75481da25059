// The archive read once from its first byte, local header after local header, without
// seeking and without the central directory: a cut-off archive still yields every entry
// before the cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "zip/byte_source.h"
#include "zip/entry.h"
#include "zip/entry_decoder.h"

namespace qhv::zip {

struct StreamOptions {
  std::size_t buffer_size = 1024 * 1024;  // at least 256 KiB, so any local header fits
};

// Why the entries ended.
enum class StreamEnd : std::uint8_t {
  None,              // not ended yet
  CentralDirectory,  // the next record belongs to the central directory or the end records
  EndOfData,         // the data ended exactly between two records
};

class ZipStreamReader {
 public:
  static ZipResult<ZipStreamReader> open(const std::filesystem::path& path,
                                         StreamOptions options = {});
  explicit ZipStreamReader(std::unique_ptr<ByteSource> source, StreamOptions options = {});

  // The next local entry, or none at the end of the entries. What is left of the current
  // entry is read through and dropped without decompressing it. Errors: Truncated when the
  // data ends inside a header or inside the entry being left; Malformed for a record that
  // is not a local header; Encrypted; DataDescriptor when the sizes are kept only behind
  // the data; UnsupportedMethod. After a header error every call answers that error.
  ZipResult<std::optional<ZipEntry>> next_entry();

  // Decompressed data of the current entry; 0 at its end, after the CRC-32 check.
  ZipResult<std::size_t> read(std::span<std::uint8_t> out);

  StreamEnd end_reason() const { return end_; }
  // Archive bytes taken from the source so far.
  std::uint64_t position() const { return input_->position(); }

 private:
  ZipResult<std::optional<ZipEntry>> read_header();
  ZipResult<void> leave_current();

  std::unique_ptr<ByteSource> source_;
  std::unique_ptr<BufferedInput> input_;
  std::optional<EntryDecoder> current_;
  std::optional<ZipError> failed_;
  bool started_ = false;
  StreamEnd end_ = StreamEnd::None;
};

}  // namespace qhv::zip
