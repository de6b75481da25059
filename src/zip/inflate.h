// Our own inflater for Deflate64 (method 9), which no library on the system decodes.
//
// Deflate64 is Deflate with a 64 KiB window, length code 285 meaning 3 plus 16 extra bits,
// and the distance codes 30 and 31 (32,769 and 49,153, 14 extra bits each). The plain
// Deflate variant exists so that the same code can be checked against zlib's output;
// Deflate entries themselves are decoded by zlib.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "zip/decoder.h"

namespace qhv::zip {

enum class InflateVariant : std::uint8_t { Deflate, Deflate64 };

class Inflater final : public Decoder {
 public:
  explicit Inflater(InflateVariant variant);
  ZipResult<DecodeStep> decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                               bool in_is_last) override;

  // A Huffman decoding table: a primary table indexed by the next `primary_bits` input
  // bits, with subtables for longer codes.
  struct Table {
    std::vector<std::uint32_t> entries;
    unsigned primary_bits = 0;
    unsigned max_length = 0;
  };

 private:
  enum class State : std::uint8_t { BlockHeader, Stored, Codes, Done };
  struct Bits;
  enum class Run : std::uint8_t { Progress, NeedInput };

  ZipResult<Run> run(Bits& bits);
  ZipResult<Run> read_block_header(Bits& bits);
  ZipResult<Run> read_dynamic_tables(Bits& bits);
  ZipResult<Run> copy_stored(Bits& bits, std::size_t limit);
  ZipResult<Run> decode_codes(Bits& bits, std::size_t limit);
  void copy_match(std::size_t limit);

  InflateVariant variant_;
  std::size_t window_;
  std::vector<std::uint8_t> buf_;  // history window followed by fresh output
  std::size_t pos_ = 0;            // end of decoded data in buf_
  std::size_t delivered_ = 0;      // end of data handed to the caller
  State state_ = State::BlockHeader;
  bool final_block_ = false;
  std::uint64_t bitbuf_ = 0;
  unsigned bitcnt_ = 0;
  std::uint32_t stored_left_ = 0;
  std::uint32_t match_left_ = 0;   // of a match cut short by a full buffer
  std::uint32_t match_dist_ = 0;
  std::uint32_t length_ = 0;       // a decoded length whose distance is still to come
  bool have_length_ = false;
  Table litlen_;
  Table dist_;
  const Table* cur_litlen_ = nullptr;
  const Table* cur_dist_ = nullptr;
};

}  // namespace qhv::zip
