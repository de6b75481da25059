/*
 * Walks the archive forward with one buffered input that header parsing and entry decoding share,
 * so its position is the only link between them. next_entry() first moves past what is left of the
 * current entry, then parses the record found there and sets up a decoder; read() pulls data
 * through that decoder. Since nothing seeks back, the packed size in the header must be known
 * before the data is touched.
 */
#include "zip/stream_reader.h"

#include <algorithm>

#include <fmt/format.h>

#include "zip/format.h"

namespace qhv::zip {

namespace {

// Name and extra field have 16-bit lengths, so a local header takes at most 30 + 65,535 + 65,535 =
// 131,100 bytes, which fits in 262,144.
constexpr std::size_t kMinBuffer = 256 * 1024;

}  // namespace

ZipResult<ZipStreamReader> ZipStreamReader::open(const std::filesystem::path& path,
                                                 StreamOptions options) {
  QHV_TRY_ASSIGN(auto file, FileSource::open(path));
  return ZipStreamReader(std::move(file), options);
}

// The input is built on *source_, so source_ has to be initialised first and destroyed last, which
// the member order ensures. Both live on the heap, so moving the reader leaves their addresses
// unchanged.
ZipStreamReader::ZipStreamReader(std::unique_ptr<ByteSource> source, StreamOptions options)
    : source_(std::move(source)),
      input_(std::make_unique<BufferedInput>(*source_,
                                             std::max(options.buffer_size, kMinBuffer))) {}

ZipResult<std::optional<ZipEntry>> ZipStreamReader::next_entry() {
  // After a failure the position no longer marks the start of a record, so the first error is kept
  // and repeated instead of parsing from there.
  if (failed_) return std::unexpected(*failed_);
  if (auto left = leave_current(); !left) {
    failed_ = left.error();
    return std::unexpected(left.error());
  }
  auto r = read_header();
  if (!r) failed_ = r.error();
  return r;
}

ZipResult<std::size_t> ZipStreamReader::read(std::span<std::uint8_t> out) {
  // Without a current entry, before the first header or after the last, this looks the same as the
  // end of an entry.
  if (!current_) return std::size_t{0};
  return current_->read(*input_, out);
}

ZipResult<void> ZipStreamReader::leave_current() {
  if (!current_) return {};
  // The count belongs to the decoder, so it is taken before the reset destroys it.
  std::uint64_t left = current_->compressed_left();
  current_.reset();
  QHV_TRY_ASSIGN(std::uint64_t skipped, input_->skip(left));
  if (skipped < left) {
    return zip_fail(ZipErrorKind::Truncated,
                    fmt::format("the archive ends inside an entry's data, at offset {}",
                                input_->position()));
  }
  return {};
}

ZipResult<std::optional<ZipEntry>> ZipStreamReader::read_header() {
  using namespace format;
  if (end_ != StreamEnd::None) return std::nullopt;
  BufferedInput& in = *input_;

  QHV_TRY_ASSIGN(bool have_sig, in.ensure(4));
  if (!started_) {
    started_ = true;
    // An archive meant to be split but written as one piece starts with a marker.
    if (have_sig && (le32(in.data().data()) == kDescriptorSig ||
                     le32(in.data().data()) == kTemporarySplitSig)) {
      in.consume(4);
      // The marker used up the four bytes just checked, so the next signature needs its own check.
      QHV_TRY_ASSIGN(have_sig, in.ensure(4));
    }
  }
  const std::uint64_t offset = in.position();
  if (!have_sig) {
    // No bytes left means the data ended between records; one to three bytes are the start of a
    // cut signature.
    if (in.available() == 0) {
      end_ = StreamEnd::EndOfData;
      return std::nullopt;
    }
    return zip_fail(ZipErrorKind::Truncated,
                    fmt::format("the archive ends inside a record header at offset {}", offset));
  }

  const std::uint32_t sig = le32(in.data().data());
  switch (sig) {
    case kLocalHeaderSig: break;
    case kCentralHeaderSig:
    case kEndSig:
    case kZip64EndSig:
    case kZip64LocatorSig:
    case kDigitalSignatureSig:
    case kArchiveExtraDataSig:
      // The signature stays unconsumed, and end_ makes later calls return none without reading on.
      end_ = StreamEnd::CentralDirectory;
      return std::nullopt;
    default:
      return zip_fail(ZipErrorKind::Malformed,
                      fmt::format("no local header at offset {} (signature {:08x})", offset, sig));
  }

  QHV_TRY_ASSIGN(bool have_fixed, in.ensure(kLocalHeaderSize));
  if (!have_fixed) {
    return zip_fail(ZipErrorKind::Truncated,
                    fmt::format("the archive ends inside the local header at offset {}", offset));
  }
  ZipEntry entry;
  entry.local_header_offset = offset;
  LocalFixed fixed = parse_local_fixed(in.data().data(), entry);
  const std::size_t header_size = kLocalHeaderSize + fixed.name_length + fixed.extra_length;
  QHV_TRY_ASSIGN(bool have_header, in.ensure(header_size));
  if (!have_header) {
    return zip_fail(ZipErrorKind::Truncated,
                    fmt::format("the archive ends inside the local header at offset {}", offset));
  }
  const std::uint8_t* p = in.data().data();
  entry.name = decode_name({p + kLocalHeaderSize, fixed.name_length},
                           (entry.flags & flag::kUtf8Name) != 0);
  // The Zip64 field can replace sizes in the entry, so it is applied before the size comparison
  // below and before the decoder is created. It reads through p, which is why the header is
  // consumed only afterwards.
  QHV_TRY(apply_zip64_extra({p + kLocalHeaderSize + fixed.name_length, fixed.extra_length},
                            HeaderKind::Local, entry, false));
  in.consume(header_size);

  QHV_TRY(check_decodable(entry));
  if (entry.has_data_descriptor()) {
    return zip_fail(ZipErrorKind::DataDescriptor,
                    fmt::format("entry \"{}\" keeps its sizes in a data descriptor behind its "
                                "data, which a single pass cannot use",
                                entry.name));
  }
  if (entry.method == method::kStored && entry.compressed_size != entry.uncompressed_size) {
    return zip_fail(ZipErrorKind::Malformed,
                    fmt::format("stored entry \"{}\" has different packed and unpacked sizes",
                                entry.name));
  }
  QHV_TRY_ASSIGN(EntryDecoder decoder, EntryDecoder::create(entry));
  // Set only once every check has passed, so after a rejected header read() has no entry to
  // decode.
  current_.emplace(std::move(decoder));
  return entry;
}

}  // namespace qhv::zip
