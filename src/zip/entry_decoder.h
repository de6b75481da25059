// Decoding one entry's data: the decoder of its method, its declared size and CRC-32.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "zip/byte_source.h"
#include "zip/decoder.h"
#include "zip/entry.h"

namespace qhv::zip {

class EntryDecoder {
 public:
  static ZipResult<EntryDecoder> create(const ZipEntry& entry);

  // Decompressed bytes of the entry whose compressed data begins at the input's current
  // position. Answers 0 at the end, once the size and the CRC-32 have been checked. The
  // output never holds more than the declared size: data that would go on past it is an
  // error, not a full disk. After an error every later call answers the same error.
  ZipResult<std::size_t> read(BufferedInput& input, std::span<std::uint8_t> out);

  // Compressed bytes of the entry not yet taken from the input.
  std::uint64_t compressed_left() const { return compressed_left_; }
  bool finished() const { return finished_; }

 private:
  EntryDecoder(const ZipEntry& entry, std::unique_ptr<Decoder> decoder);
  ZipResult<std::size_t> step(BufferedInput& input, std::span<std::uint8_t> out);
  ZipResult<void> finish();

  std::unique_ptr<Decoder> decoder_;
  std::string name_;
  std::uint64_t declared_size_;
  std::uint32_t expected_crc_;
  std::uint64_t compressed_left_;
  std::uint64_t produced_ = 0;
  std::uint32_t crc_ = 0;
  bool finished_ = false;
  std::optional<ZipError> error_;
};

}  // namespace qhv::zip
