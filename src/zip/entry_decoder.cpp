/*
 * Feeds one entry's compressed bytes from a buffered input through its decoder and compares what
 * comes out with the declared size and CRC-32. read() screens out the failed and finished states,
 * then step() loops until it has output to return, the decoder reports the end, or something
 * fails. The counters compressed_left_ and produced_ bound what is offered to the decoder and what
 * may leave it; finish() does the closing checks.
 */
#include "zip/entry_decoder.h"

#include <algorithm>

#include <fmt/format.h>

#include "zip/crc32.h"

namespace qhv::zip {

namespace {

// Below this many buffered bytes the input is topped up before decoding goes on, so that
// decoders see large chunks.
constexpr std::size_t kLowWater = 4096;

}  // namespace

ZipResult<EntryDecoder> EntryDecoder::create(const ZipEntry& entry) {
  QHV_TRY_ASSIGN(auto decoder, make_decoder(entry));
  return EntryDecoder(entry, std::move(decoder));
}

EntryDecoder::EntryDecoder(const ZipEntry& entry, std::unique_ptr<Decoder> decoder)
    : decoder_(std::move(decoder)),
      name_(entry.name),
      declared_size_(entry.uncompressed_size),
      expected_crc_(entry.crc32),
      compressed_left_(entry.compressed_size) {}

ZipResult<std::size_t> EntryDecoder::read(BufferedInput& input, std::span<std::uint8_t> out) {
  // Tested before finished_: finish() raises that flag even when its size or CRC-32 check then
  // fails, and the other order would report such an entry as ended without error.
  if (error_) return std::unexpected(*error_);
  if (finished_ || out.empty()) return std::size_t{0};
  auto r = step(input, out);
  if (!r) error_ = r.error();
  return r;
}

ZipResult<std::size_t> EntryDecoder::step(BufferedInput& input, std::span<std::uint8_t> out) {
  // Output beyond the declared size goes to a scratch byte: if the decoder fills it, the
  // entry is longer than it claims.
  std::uint8_t scratch;
  // Cannot wrap, because the target is cut to room and so produced_ stops at declared_size_. With
  // 10 bytes declared and 8 produced, room is 2 and a larger out is cut to 2 bytes.
  const std::uint64_t room = declared_size_ - produced_;
  std::span<std::uint8_t> target =
      room == 0 ? std::span<std::uint8_t>(&scratch, 1)
                : out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), room)));

  for (;;) {
    if (input.available() < std::min<std::uint64_t>(compressed_left_, kLowWater) &&
        !input.source_ended()) {
      QHV_TRY(input.fill());
    }
    std::span<const std::uint8_t> in = input.data();
    // Bytes behind the entry's data belong to whatever follows it in the archive, so the decoder
    // must not see them.
    if (in.size() > compressed_left_) in = in.first(static_cast<std::size_t>(compressed_left_));
    // Also true with compressed_left_ at 0: the decoder is then called with empty input, so it can
    // still hand out held-back output or report its end.
    const bool last = in.size() == compressed_left_;
    if (!last && in.empty()) {
      return zip_fail(ZipErrorKind::Truncated,
                      fmt::format("the archive ends inside the data of \"{}\"", name_));
    }

    QHV_TRY_ASSIGN(DecodeStep s, decoder_->decode(in, target, last));
    input.consume(s.consumed);
    compressed_left_ -= s.consumed;
    if (s.produced != 0) {
      if (room == 0) {
        return zip_fail(ZipErrorKind::SizeMismatch,
                        fmt::format("\"{}\" decodes to more than its declared {} bytes", name_,
                                    declared_size_));
      }
      crc_ = crc32_update(crc_, target.first(s.produced));
      produced_ += s.produced;
    }
    if (s.end) {
      QHV_TRY(finish());
      return s.produced;
    }
    if (s.produced != 0) return s.produced;
    // Returning 0 here would look like the end to the caller, so input taken without output goes
    // round again.
    if (s.consumed != 0) continue;

    // No progress: the decoder needs more input than is buffered.
    if (last) {
      return zip_fail(ZipErrorKind::CorruptData,
                      fmt::format("the compressed data of \"{}\" ends early", name_));
    }
    QHV_TRY_ASSIGN(std::size_t got, input.fill());
    if (got == 0) {
      if (input.source_ended()) {
        return zip_fail(ZipErrorKind::Truncated,
                        fmt::format("the archive ends inside the data of \"{}\"", name_));
      }
      return zip_fail(ZipErrorKind::CorruptData,
                      fmt::format("the compressed data of \"{}\" cannot be decoded in pieces",
                                  name_));
    }
  }
}

ZipResult<void> EntryDecoder::finish() {
  finished_ = true;
  if (produced_ != declared_size_) {
    return zip_fail(ZipErrorKind::SizeMismatch,
                    fmt::format("\"{}\" decodes to {} bytes, not its declared {}", name_,
                                produced_, declared_size_));
  }
  if (crc_ != expected_crc_) {
    return zip_fail(ZipErrorKind::CrcMismatch,
                    fmt::format("CRC-32 of \"{}\" is {:08x}, expected {:08x}", name_, crc_,
                                expected_crc_));
  }
  return {};
}

}  // namespace qhv::zip
