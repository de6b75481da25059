// Decompressors behind one small interface, one per compression method.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "zip/entry.h"
#include "zip/zip_error.h"

namespace qhv::zip {

struct DecodeStep {
  std::size_t consumed = 0;  // bytes of input taken
  std::size_t produced = 0;  // bytes written to the output
  bool end = false;          // the compressed stream has ended; no more output follows
};

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Decodes from `in` into `out` (never empty). `in_is_last`: no compressed bytes follow
  // `in`. A decoder may leave part of `in` untaken when it needs more bytes to go on; the
  // caller then hands that rest again with more behind it. A step that takes nothing and
  // writes nothing means more input is needed.
  virtual ZipResult<DecodeStep> decode(std::span<const std::uint8_t> in,
                                       std::span<std::uint8_t> out, bool in_is_last) = 0;
};

// The decoder for an entry's method (which must be supported; see format::check_decodable).
ZipResult<std::unique_ptr<Decoder>> make_decoder(const ZipEntry& entry);

}  // namespace qhv::zip
