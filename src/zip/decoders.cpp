// The library-backed decoders and the method switch.
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "zip/decoder.h"
#include "zip/format.h"
#include "zip/inflate.h"

namespace qhv::zip {

namespace {

// Decoders that keep a window (XZ's dictionary is chosen by the writer) may use at most this
// much memory; the LZMA dictionary is bounded by the entry's size instead.
constexpr std::uint64_t kXzMemoryLimit = 1024ull * 1024 * 1024;

ZipError corrupt(std::string_view library, std::string_view detail) {
  return ZipError(ZipErrorKind::CorruptData,
                  fmt::format("compressed data is damaged ({}: {})", library, detail));
}

// zlib and bzip2 count bytes in unsigned int. A longer span is offered in part, and the step's
// counts tell the caller how much was really used.
unsigned clamp_uint(std::size_t n) { return static_cast<unsigned>(std::min<std::size_t>(n, UINT_MAX)); }

class StoredDecoder final : public Decoder {
 public:
  ZipResult<DecodeStep> decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                               bool in_is_last) override {
    std::size_t n = std::min(in.size(), out.size());
    std::memcpy(out.data(), in.data(), n);
    // The end is reported once the last input is wholly copied. With 100 last bytes and room for
    // 60, the first step is 60 without the end, and the next one copies 40 and ends.
    return DecodeStep{n, n, in_is_last && n == in.size()};
  }
};

// Raw Deflate through zlib. init must succeed before decode is called; ready_ records that, so
// that the destructor releases nothing that was never set up.
class ZlibDecoder final : public Decoder {
 public:
  ~ZlibDecoder() override {
    if (ready_) inflateEnd(&zs_);
  }
  ZipResult<void> init() {
    // Negative window bits select raw Deflate with a 32 KiB window: zip data carries no zlib
    // header or checksum.
    if (inflateInit2(&zs_, -15) != Z_OK) return zip_fail(ZipErrorKind::CorruptData, "zlib: cannot start the decoder");
    ready_ = true;
    return {};
  }
  ZipResult<DecodeStep> decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                               bool /*in_is_last*/) override {
    // zlib does not write to its input; the cast serves its older, non-const pointer type.
    zs_.next_in = const_cast<Bytef*>(in.data());
    zs_.avail_in = clamp_uint(in.size());
    zs_.next_out = out.data();
    zs_.avail_out = clamp_uint(out.size());
    int ret = inflate(&zs_, Z_NO_FLUSH);
    DecodeStep step{static_cast<std::size_t>(zs_.next_in - in.data()),
                    static_cast<std::size_t>(zs_.next_out - out.data()), ret == Z_STREAM_END};
    // Z_BUF_ERROR means that no progress was possible, not that the data is damaged. It goes back
    // as a step with both counts 0, which asks the caller for more input.
    if (ret == Z_OK || ret == Z_STREAM_END || ret == Z_BUF_ERROR) return step;
    return std::unexpected(corrupt("zlib", zs_.msg != nullptr ? zs_.msg : zError(ret)));
  }

 private:
  z_stream zs_{};
  bool ready_ = false;
};

class Bzip2Decoder final : public Decoder {
 public:
  ~Bzip2Decoder() override {
    if (ready_) BZ2_bzDecompressEnd(&bz_);
  }
  ZipResult<void> init() {
    // The zeros choose no diagnostic output and the faster method, which takes more memory than
    // the small one.
    if (BZ2_bzDecompressInit(&bz_, 0, 0) != BZ_OK) return zip_fail(ZipErrorKind::CorruptData, "bzip2: cannot start the decoder");
    ready_ = true;
    return {};
  }
  ZipResult<DecodeStep> decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                               bool /*in_is_last*/) override {
    // libbz2 answers a call after the end of the stream with a sequence error, so the end is
    // remembered and repeated without calling it.
    if (ended_) return DecodeStep{0, 0, true};
    bz_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
    bz_.avail_in = clamp_uint(in.size());
    bz_.next_out = reinterpret_cast<char*>(out.data());
    bz_.avail_out = clamp_uint(out.size());
    int ret = BZ2_bzDecompress(&bz_);
    DecodeStep step{static_cast<std::size_t>(reinterpret_cast<const std::uint8_t*>(bz_.next_in) - in.data()),
                    static_cast<std::size_t>(reinterpret_cast<std::uint8_t*>(bz_.next_out) - out.data()),
                    ret == BZ_STREAM_END};
    if (ret == BZ_STREAM_END) ended_ = true;
    if (ret == BZ_OK || ret == BZ_STREAM_END) return step;
    return std::unexpected(corrupt("bzip2", fmt::format("error {}", ret)));
  }

 private:
  bz_stream bz_{};
  bool ready_ = false;
  bool ended_ = false;
};

const char* lzma_text(lzma_ret ret) {
  switch (ret) {
    case LZMA_MEM_ERROR: return "out of memory";
    case LZMA_MEMLIMIT_ERROR: return "needs more memory than allowed";
    case LZMA_FORMAT_ERROR: return "not in the expected format";
    case LZMA_OPTIONS_ERROR: return "unsupported options";
    case LZMA_DATA_ERROR: return "data error";
    case LZMA_BUF_ERROR: return "data ends early";
    default: return "decoder error";
  }
}

// Both the zip LZMA format and XZ run through liblzma's stream interface.
class LzmaStreamDecoder : public Decoder {
 public:
  // lzma_end accepts a stream that was initialised but never started, so no ready flag is needed
  // here.
  ~LzmaStreamDecoder() override { lzma_end(&ls_); }
  ZipResult<DecodeStep> decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                               bool in_is_last) override {
    ls_.next_in = in.data();
    ls_.avail_in = in.size();
    ls_.next_out = out.data();
    ls_.avail_out = out.size();
    // LZMA_FINISH announces that no input follows. liblzma wants it on every later call too, so
    // in_is_last must stay set once it has been given.
    lzma_ret ret = lzma_code(&ls_, in_is_last ? LZMA_FINISH : LZMA_RUN);
    DecodeStep step{static_cast<std::size_t>(ls_.next_in - in.data()),
                    static_cast<std::size_t>(ls_.next_out - out.data()), ret == LZMA_STREAM_END};
    // LZMA_BUF_ERROR reports repeated calls without progress. The step is returned with its zero
    // counts, and the caller decides whether more input can come.
    if (ret == LZMA_OK || ret == LZMA_STREAM_END || ret == LZMA_BUF_ERROR) return step;
    // Exceeding the memory limit or using unknown options does not prove damage, so these get an
    // error kind of their own.
    if (ret == LZMA_MEMLIMIT_ERROR || ret == LZMA_OPTIONS_ERROR) {
      return zip_fail(ZipErrorKind::UnsupportedMethod,
                      fmt::format("the {} data cannot be decoded here ({})", name_, lzma_text(ret)));
    }
    return std::unexpected(corrupt(name_, lzma_text(ret)));
  }

 protected:
  explicit LzmaStreamDecoder(const char* name) : name_(name) {}
  lzma_stream ls_ = LZMA_STREAM_INIT;
  const char* name_;
};

class XzDecoder final : public LzmaStreamDecoder {
 public:
  XzDecoder() : LzmaStreamDecoder("xz") {}
  ZipResult<void> init() {
    // Without the flag for concatenated streams, decoding ends with the first XZ stream. A
    // dictionary that needs more than the limit fails during decoding, not here.
    lzma_ret ret = lzma_stream_decoder(&ls_, kXzMemoryLimit, 0);
    if (ret != LZMA_OK) return std::unexpected(corrupt("xz", lzma_text(ret)));
    return {};
  }
};

// Zip's LZMA data: a 2-byte version, a 2-byte properties length (5), the properties, then
// a raw LZMA stream. With flag bit 1 the stream ends in an end marker; without it the
// entry's size says where it ends.
class ZipLzmaDecoder final : public LzmaStreamDecoder {
 public:
  // There is no init: the decoder can be set up only once the properties have arrived, so the
  // first decode call does it through start.
  ZipLzmaDecoder(std::uint64_t size, bool end_marker)
      : LzmaStreamDecoder("lzma"), size_(size), end_marker_(end_marker) {}

  ZipResult<DecodeStep> decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                               bool in_is_last) override {
    if (started_) return LzmaStreamDecoder::decode(in, out, in_is_last);
    // The header is 2 + 2 + 5 = 9 bytes. With fewer, nothing is taken, so the caller offers the
    // same bytes again with more behind them.
    if (in.size() < 9) {
      if (in_is_last) return std::unexpected(corrupt("lzma", "header ends early"));
      return DecodeStep{};
    }
    if (format::le16(in.data() + 2) != 5) return std::unexpected(corrupt("lzma", "unexpected properties length"));
    QHV_TRY(start(in.subspan(4, 5)));
    auto step = LzmaStreamDecoder::decode(in.subspan(9), out, in_is_last);
    // The header counts as consumed too, or the caller would hand it over again: 100 bytes taken
    // by the stream are reported as 109.
    if (step) step->consumed += 9;
    return step;
  }

 private:
  ZipResult<void> start(std::span<const std::uint8_t> props) {
    // liblzma reads the filter list up to the LZMA_VLI_UNKNOWN entry.
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_ret ret = lzma_properties_decode(&filters[0], nullptr, props.data(), props.size());
    if (ret != LZMA_OK) return std::unexpected(corrupt("lzma", lzma_text(ret)));
    auto* opt = static_cast<lzma_options_lzma*>(filters[0].options);
    // Matches never reach further back than the entry is long, so a larger dictionary
    // would only cost memory.
    std::uint64_t needed = std::max<std::uint64_t>(size_, LZMA_DICT_SIZE_MIN);
    // An entry of 1 MiB that declares a 64 MiB dictionary gets 1 MiB. The cast loses nothing,
    // because the value is below a 32-bit one whenever this runs.
    if (opt->dict_size > needed) opt->dict_size = static_cast<std::uint32_t>(needed);
    // The extended filter is used because plain LZMA1 has no way to be told the unpacked size.
    filters[0].id = LZMA_FILTER_LZMA1EXT;
    // This permits an end marker even when the size is known.
    opt->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    // UINT64_MAX stands for an unknown size, so that the end marker finishes the stream. The value
    // is passed in two halves: 5 GiB, 0x140000000, becomes low 0x40000000 and high 1.
    const std::uint64_t ext_size = end_marker_ ? UINT64_MAX : size_;
    opt->ext_size_low = static_cast<std::uint32_t>(ext_size);
    opt->ext_size_high = static_cast<std::uint32_t>(ext_size >> 32);
    ret = lzma_raw_decoder(&ls_, filters);
    // The options were allocated by liblzma with its default allocator, which is malloc, and are
    // not needed after the set-up. They are freed before ret is tested, so both outcomes release
    // them.
    std::free(opt);
    if (ret != LZMA_OK) return std::unexpected(corrupt("lzma", lzma_text(ret)));
    started_ = true;
    return {};
  }

  std::uint64_t size_;
  bool end_marker_;
  bool started_ = false;
};

// Zstandard data may be several frames in a row, which are decoded as one output. The destructor
// needs no flag, since ZSTD_freeDCtx accepts null.
class ZstdDecoder final : public Decoder {
 public:
  ~ZstdDecoder() override { ZSTD_freeDCtx(dctx_); }
  ZipResult<void> init() {
    dctx_ = ZSTD_createDCtx();
    if (dctx_ == nullptr) return zip_fail(ZipErrorKind::CorruptData, "zstd: cannot start the decoder");
    return {};
  }
  ZipResult<DecodeStep> decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                               bool in_is_last) override {
    // A frame may have ended before the caller knew that no input was left. Calling the library
    // now would make it wait for a new frame, and the end would never be reported.
    if (in.empty() && in_is_last && frame_done_) return DecodeStep{0, 0, true};
    ZSTD_inBuffer ib{in.data(), in.size(), 0};
    ZSTD_outBuffer ob{out.data(), out.size(), 0};
    std::size_t ret = ZSTD_decompressStream(dctx_, &ob, &ib);
    if (ZSTD_isError(ret)) return std::unexpected(corrupt("zstd", ZSTD_getErrorName(ret)));
    // 0 means a frame is complete and flushed; another frame may follow it.
    frame_done_ = ret == 0;
    // A finished frame is not enough: if input remains, or may still come, another frame can
    // start. Data cut off inside a frame never reaches the end, because ret stays above 0.
    bool end = frame_done_ && in_is_last && ib.pos == ib.size;
    return DecodeStep{ib.pos, ob.pos, end};
  }

 private:
  ZSTD_DCtx* dctx_ = nullptr;
  bool frame_done_ = false;
};

// For decoders whose set-up can fail. init is not part of Decoder, so it is called on the concrete
// type before the conversion; on failure the destructor cleans up the half-built object.
template <class D, class... Args>
ZipResult<std::unique_ptr<Decoder>> make_initialised(Args&&... args) {
  auto d = std::make_unique<D>(std::forward<Args>(args)...);
  QHV_TRY(d->init());
  return std::unique_ptr<Decoder>(std::move(d));
}

}  // namespace

// Deflate64 goes to Inflater because zlib's inflate does not decode it. LZMA alone is given the
// unpacked size and a flag from the entry, since its data may not mark its own end.
ZipResult<std::unique_ptr<Decoder>> make_decoder(const ZipEntry& entry) {
  switch (entry.method) {
    case method::kStored: return std::unique_ptr<Decoder>(std::make_unique<StoredDecoder>());
    case method::kDeflate: return make_initialised<ZlibDecoder>();
    case method::kDeflate64:
      return std::unique_ptr<Decoder>(std::make_unique<Inflater>(InflateVariant::Deflate64));
    case method::kBzip2: return make_initialised<Bzip2Decoder>();
    case method::kLzma:
      return std::unique_ptr<Decoder>(std::make_unique<ZipLzmaDecoder>(
          entry.uncompressed_size, (entry.flags & flag::kLzmaEndMarker) != 0));
    case method::kZstd: return make_initialised<ZstdDecoder>();
    case method::kXz: return make_initialised<XzDecoder>();
    default:
      return zip_fail(ZipErrorKind::UnsupportedMethod,
                      fmt::format("unsupported compression method ({})", method_name(entry.method)));
  }
}

}  // namespace qhv::zip
