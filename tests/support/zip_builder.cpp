/*
 * Turns a list of entries into the bytes of a zip archive, in memory. The build walks the entries
 * in order, packs the data of each with the compressor for its method, appends header and packed
 * bytes, and notes the recorded values in a side list. The central directory and end records are
 * then written from that list, so both headers agree unless an entry asks otherwise. Offsets are
 * taken from the length of the output so far, so nothing may be inserted in front of bytes already
 * written. Failures in the compression libraries and in file access end as std::runtime_error.
 */
#include "support/zip_builder.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qhv::test::zipfx {

namespace {

// Appends the low 16 bits, low byte first, as zip stores its numbers; higher bits are dropped, so
// a longer name length or count would wrap.
void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first: 0x04034b50 comes out as the bytes 50 4B 03 04, the "PK" signature of a local
// header.
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

// 2024-01-01 00:00:00 in DOS form.
constexpr std::uint16_t kDosDate = ((2024 - 1980) << 9) | (1 << 5) | 1;
// Date and time are constants, so the headers do not depend on the clock.
constexpr std::uint16_t kDosTime = 0;

// A negative window size (-15) makes zlib write a bare deflate stream without its own header and
// checksum, which is the form zip stores.
std::string deflate_raw(std::string_view data) {
  z_stream zs{};
  if (deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // The bound is asked for after deflateInit2 because it depends on the settings in the stream.
  // With that much room a single Z_FINISH call can complete, so anything but Z_STREAM_END counts
  // as failure.
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::string bzip2(std::string_view data) {
  // The room libbzip2 asks for in the worst case: one percent more than the input plus 600 bytes,
  // so 1000 bytes get 1610. The call reads `size` as the capacity and sets it to the length
  // written.
  unsigned int size = static_cast<unsigned int>(data.size() + data.size() / 100 + 600);
  std::string out(size, '\0');
  if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                               static_cast<unsigned int>(data.size()), 1, 0, 0) != BZ_OK) {
    throw std::runtime_error("bzip2");
  }
  out.resize(size);
  return out;
}

std::string zstd(std::string_view data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  std::size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  // An error comes back inside the same number as the length, so it must be ruled out before the
  // resize.
  if (ZSTD_isError(n)) throw std::runtime_error("zstd");
  out.resize(n);
  return out;
}

std::string xz(std::string_view data) {
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  // The encoder writes from `pos` onward and advances it, so it has to start at 0 and ends as the
  // compressed length.
  std::size_t pos = 0;
  if (lzma_easy_buffer_encode(1, LZMA_CHECK_CRC64, nullptr,
                              reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                              reinterpret_cast<std::uint8_t*>(out.data()), &pos,
                              out.size()) != LZMA_OK) {
    throw std::runtime_error("xz");
  }
  out.resize(pos);
  return out;
}

// Zip's LZMA form: version 9.20, properties length 5, the properties, the raw stream.
std::string zip_lzma(std::string_view data, bool end_marker) {
  lzma_options_lzma opt{};
  lzma_lzma_preset(&opt, 1);
  // Has to follow the preset, which fills in every option including the dictionary size. The
  // property bytes written below carry this value to the decoder.
  opt.dict_size = 1u << 16;
  opt.ext_flags = 0;  // with LZMA1EXT: no end marker
  lzma_filter filters[2] = {{end_marker ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA1EXT, &opt},
                            {LZMA_VLI_UNKNOWN, nullptr}};
  // An estimate with spare room, not a bound from the library: 1000 bytes get 2524. Should the
  // output not fit, the encoder returns an error and this throws.
  std::string out(data.size() + data.size() / 2 + 1024, '\0');
  std::size_t pos = 0;
  if (lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const std::uint8_t*>(data.data()),
                             data.size(), reinterpret_cast<std::uint8_t*>(out.data()), &pos,
                             out.size()) != LZMA_OK) {
    throw std::runtime_error("lzma");
  }
  out.resize(pos);
  // The properties are encoded from the same options as the stream, under the plain LZMA1 id
  // whichever variant produced the data.
  lzma_filter plain = {LZMA_FILTER_LZMA1, &opt};
  std::uint8_t props[5];
  if (lzma_properties_encode(&plain, props) != LZMA_OK) throw std::runtime_error("lzma props");
  std::string header = {'\x09', '\x14', '\x05', '\x00'};
  header.append(reinterpret_cast<const char*>(props), 5);
  return header + out;
}

// --- A Deflate64 encoder: greedy matching over a 64 KiB window, fixed codes. ---

class BitWriter {
 public:
  // Adds `count` bits above those still waiting, then sends out whole bytes from the low end.
  // `value` must have no bits set beyond `count`, or they would mix with the next field. Fewer
  // than 8 bits are left over after each call, so the 64-bit store has ample room.
  void bits(std::uint32_t value, unsigned count) {
    acc_ |= static_cast<std::uint64_t>(value) << used_;
    used_ += count;
    while (used_ >= 8) {
      out_ += static_cast<char>(acc_ & 0xFF);
      acc_ >>= 8;
      used_ -= 8;
    }
  }
  // Huffman codes go out most significant bit first.
  void code(std::uint32_t value, unsigned length) {
    // Mirrors the code because bits() sends the lowest bit first: the 3-bit code 110 becomes 011,
    // and its leading 1 goes out first.
    std::uint32_t r = 0;
    for (unsigned i = 0; i < length; ++i) r |= ((value >> i) & 1u) << (length - 1 - i);
    bits(r, length);
  }
  // Pads the last partial byte with zero bits and moves the buffer out, so this has to be the last
  // call on the writer.
  std::string finish() {
    if (used_ > 0) out_ += static_cast<char>(acc_ & 0xFF);
    return std::move(out_);
  }

 private:
  std::string out_;
  std::uint64_t acc_ = 0;
  unsigned used_ = 0;
};

// The fixed Huffman table of deflate: 8 bits for 0 to 143, 9 for 144 to 255, 7 for 256 to 279 and
// 8 from 280 on. Symbol 65 becomes 0x71 in 8 bits, and symbol 256, the end of the block, seven
// zero bits.
void fixed_litlen(BitWriter& w, unsigned sym) {
  if (sym < 144) {
    w.code(0x30 + sym, 8);
  } else if (sym < 256) {
    w.code(0x190 + (sym - 144), 9);
  } else if (sym < 280) {
    w.code(sym - 256, 7);
  } else {
    w.code(0xC0 + (sym - 280), 8);
  }
}

// Shortest length for each symbol from 257 on. The final 258 only stops the search in emit_match,
// since lengths from there up take another branch.
constexpr std::array<std::uint32_t, 29> kLenBase = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,
                                                    15, 17, 19, 23, 27, 31, 35, 43,  51,  59,
                                                    67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<unsigned, 29> kLenExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Shortest distance for each distance code. Codes 30 and 31 exist only in Deflate64; the closing
// 65537 is no code but ends the search for distances up to 65536.
constexpr std::array<std::uint32_t, 33> kDistBase = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,    33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025,  1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153, 65537};

// Writes length symbol, length extra bits, distance code and distance extra bits, in the order a
// decoder reads them. Length 20 at distance 100 gives symbol 269 with 1 in 2 extra bits, then code
// 13 with 3 in 5 extra bits. Needs a length of 3 to 65538 and a distance of 1 to 65536.
void emit_match(BitWriter& w, std::uint32_t length, std::uint32_t dist) {
  if (length >= 258) {
    fixed_litlen(w, 285);
    // In Deflate64 symbol 285 means 3 plus a 16-bit number, where plain deflate has it stand for
    // 258 alone. That gives the longest match, 3 + 65535 = 65538.
    w.bits(length - 3, 16);
  } else {
    unsigned i = 0;
    while (kLenBase[i + 1] <= length) ++i;
    fixed_litlen(w, 257 + i);
    w.bits(length - kLenBase[i], kLenExtra[i]);
  }
  unsigned d = 0;
  while (kDistBase[d + 1] <= dist) ++d;
  w.code(d, 5);
  unsigned extra = d < 4 ? 0 : (d / 2) - 1;
  w.bits(dist - kDistBase[d], extra);
}

// One pass with one remembered position per hash of three bytes. The newest position with the same
// hash is tried and a match is taken at once, without looking for a better one further on.
std::string deflate64(std::string_view data) {
  constexpr std::size_t kWindow = 65536;
  constexpr std::size_t kMaxMatch = 65538;
  constexpr unsigned kHashBits = 16;
  std::vector<std::int64_t> head(std::size_t{1} << kHashBits, -1);
  auto hash = [&](std::size_t i) {
    // Reads three bytes, so callers check i + 3 <= data.size() first. The shift keeps the top 16
    // bits of the product, which fit the 65536 slots of `head`.
    std::uint32_t v = static_cast<std::uint8_t>(data[i]) |
                      (static_cast<std::uint8_t>(data[i + 1]) << 8) |
                      (static_cast<std::uint8_t>(data[i + 2]) << 16);
    return (v * 2654435761u) >> (32 - kHashBits);
  };
  // Compares the bytes themselves, so a hash collision merely yields a short count. The match may
  // run past `at` into its own output: in "aaaaa" position 1 matches position 0 for 4 bytes, which
  // a decoder rebuilds by copying byte by byte.
  auto match_length = [&](std::size_t from, std::size_t at) {
    std::size_t n = 0;
    while (at + n < data.size() && n < kMaxMatch && data[from + n] == data[at + n]) ++n;
    return n;
  };

  BitWriter w;
  w.bits(1, 1);  // final block
  w.bits(1, 2);  // fixed codes
  std::size_t i = 0;
  while (i < data.size()) {
    std::size_t best = 0;
    std::size_t best_dist = 0;
    if (i + 3 <= data.size()) {
      std::uint32_t h = hash(i);
      std::int64_t cand = head[h];
      if (cand >= 0 && i - static_cast<std::size_t>(cand) <= kWindow) {
        std::size_t n = match_length(static_cast<std::size_t>(cand), i);
        if (n >= 3) best = n, best_dist = i - static_cast<std::size_t>(cand);
      }
      if (i >= 1) {
        std::size_t n = match_length(i - 1, i);
        if (n >= 3 && n > best) best = n, best_dist = 1;
      }
      head[h] = static_cast<std::int64_t>(i);
    }
    if (best >= 3) {
      emit_match(w, static_cast<std::uint32_t>(best), static_cast<std::uint32_t>(best_dist));
      // The positions inside the match are recorded too, so later data can refer back to them. The
      // last two bytes of the input cannot start a three-byte hash and are left out.
      for (std::size_t k = i + 1; k < i + best && k + 3 <= data.size(); ++k) {
        head[hash(k)] = static_cast<std::int64_t>(k);
      }
      i += best;
    } else {
      fixed_litlen(w, static_cast<std::uint8_t>(data[i]));
      ++i;
    }
  }
  // The end-of-block symbol is written even for empty input, which makes that a valid block with
  // no content.
  fixed_litlen(w, 256);
  return w.finish();
}

}  // namespace

// Throws std::invalid_argument for a method it cannot produce. To record an unknown number in an
// archive, keep a supported method and set recorded_method.
std::string compress(std::uint16_t method, std::string_view data, bool lzma_end_marker) {
  switch (method) {
    case methods::kStored: return std::string(data);
    case methods::kDeflate: return deflate_raw(data);
    case methods::kDeflate64: return deflate64(data);
    case methods::kBzip2: return bzip2(data);
    case methods::kLzma: return zip_lzma(data, lzma_end_marker);
    case methods::kZstd: return zstd(data);
    case methods::kXz: return xz(data);
    default: throw std::invalid_argument("no compressor for this method");
  }
}

std::uint32_t crc32_of(std::string_view data) {
  // Starts from 0, the CRC of no data. crc32_z takes the length as size_t, so it needs no
  // narrowing.
  return static_cast<std::uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

ZipBuilder& ZipBuilder::add(ZipFixtureEntry entry) {
  entries_.push_back(std::move(entry));
  return *this;
}

ZipBuilder& ZipBuilder::add(std::string name, std::string data, std::uint16_t method) {
  ZipFixtureEntry e;
  e.name = std::move(name);
  e.data = std::move(data);
  e.method = method;
  return add(std::move(e));
}

ZipBuilder& ZipBuilder::add_dir(std::string name) {
  ZipFixtureEntry e;
  e.name = std::move(name);
  e.method = methods::kStored;
  // Marks a directory for both kinds of reader: the Unix mode 040755 in the high half and the DOS
  // directory bit 0x10 in the low half.
  e.external_attributes = (040755u << 16) | 0x10;
  return add(std::move(e));
}

ZipBuilder& ZipBuilder::leading_split_marker(bool on) {
  split_marker_ = on;
  return *this;
}
ZipBuilder& ZipBuilder::without_central_directory(bool on) {
  no_central_ = on;
  return *this;
}
ZipBuilder& ZipBuilder::zip64_end_records(bool on) {
  zip64_end_ = on;
  return *this;
}
ZipBuilder& ZipBuilder::comment(std::string text) {
  comment_ = std::move(text);
  return *this;
}

// Changes nothing in the builder, so it can be called again, also after more entries are added.
std::string ZipBuilder::build(ZipLayout* layout) const {
  ZipLayout lay;
  std::string out;
  // These four bytes move everything behind them: the first local header then lies at offset 4,
  // and the recorded offsets count them in.
  if (split_marker_) put32(out, 0x08074b50);

  struct Written {
    std::uint16_t flags, method, needed;
    std::uint32_t crc;
    std::uint64_t csize, usize, offset;
  };
  std::vector<Written> written;
  for (const ZipFixtureEntry& e : entries_) {
    if (e.shares_local_header_of) {
      const std::size_t of = *e.shares_local_header_of;
      // at() throws unless the index names an entry handled earlier, and this comes before the
      // unchecked lookups below. The copied record keeps `written` and the layout lists in step
      // with `entries_`.
      written.push_back(written.at(of));
      lay.header_offsets.push_back(lay.header_offsets[of]);
      lay.data_offsets.push_back(lay.data_offsets[of]);
      lay.data_sizes.push_back(lay.data_sizes[of]);
      continue;
    }
    const std::string packed = compress(e.method, e.data, e.lzma_end_marker);
    Written w{};
    // The data is packed with the real method and only then are the recorded values chosen, so an
    // override changes what the headers say and not the stored bytes. The compressed size has no
    // override.
    w.method = e.recorded_method.value_or(e.method);
    w.crc = e.crc.value_or(crc32_of(e.data));
    w.usize = e.declared_size.value_or(e.data.size());
    w.csize = packed.size();
    w.offset = out.size();
    w.flags = e.extra_flags;
    if (e.utf8) w.flags |= 1u << 11;
    if (e.data_descriptor) w.flags |= 1u << 3;
    if (e.method == methods::kLzma && e.lzma_end_marker) w.flags |= 1u << 1;
    // Version needed to extract, times ten: 4.5 for ZIP64, 6.3 for LZMA, otherwise 2.0. ZIP64 is
    // tested first, so an LZMA entry with both gets 45.
    w.needed = e.zip64 ? 45 : e.method == methods::kLzma ? 63 : 20;
    written.push_back(w);

    lay.header_offsets.push_back(out.size());
    put32(out, 0x04034b50);
    put16(out, w.needed);
    put16(out, w.flags);
    put16(out, w.method);
    put16(out, kDosTime);
    put16(out, kDosDate);
    const bool dd = e.data_descriptor;
    // With a descriptor the local header holds zeros; the real CRC and sizes follow the data and
    // stand in the central directory.
    put32(out, dd ? 0 : w.crc);
    if (e.zip64) {
      // All ones sends the reader to the ZIP64 extra field for the size.
      put32(out, 0xFFFFFFFF);
      put32(out, 0xFFFFFFFF);
    } else {
      put32(out, dd ? 0 : static_cast<std::uint32_t>(w.csize));
      put32(out, dd ? 0 : static_cast<std::uint32_t>(w.usize));
    }
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    // The extra field is 4 bytes of id and length plus two 8-byte sizes, 20 in all.
    put16(out, e.zip64 ? 20 : 0);
    out += e.name;
    if (e.zip64) {
      put16(out, 0x0001);
      put16(out, 16);
      // The extra field holds the uncompressed size first, the reverse of the header and the
      // descriptor.
      put64(out, dd ? 0 : w.usize);
      put64(out, dd ? 0 : w.csize);
    }
    lay.data_offsets.push_back(out.size());
    lay.data_sizes.push_back(packed.size());
    out += packed;
    if (dd) {
      put32(out, 0x08074b50);
      put32(out, w.crc);
      if (e.zip64) {
        put64(out, w.csize);
        put64(out, w.usize);
      } else {
        put32(out, static_cast<std::uint32_t>(w.csize));
        put32(out, static_cast<std::uint32_t>(w.usize));
      }
    }
  }

  // Without a directory the comment and the ZIP64 end records are left out as well, and both end
  // offsets in the layout stay 0.
  if (!no_central_) {
    lay.central_offset = out.size();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const ZipFixtureEntry& e = entries_[i];
      // Same index in both lists. For an entry sharing a header, `w` is the copy of the other's
      // values, while name, attributes and the ZIP64 choice are its own.
      const Written& w = written[i];
      put32(out, 0x02014b50);
      put16(out, e.version_made_by);
      put16(out, w.needed);
      put16(out, w.flags);
      put16(out, w.method);
      put16(out, kDosTime);
      put16(out, kDosDate);
      put32(out, w.crc);
      put32(out, e.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(w.csize));
      put32(out, e.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(w.usize));
      const std::string& name = e.central_name ? *e.central_name : e.name;
      put16(out, static_cast<std::uint32_t>(name.size()));
      // Here the extra field also carries the header offset: 4 + 3 * 8 = 28 bytes.
      put16(out, e.zip64 ? 28 : 0);
      put16(out, 0);  // comment
      put16(out, 0);  // disk
      put16(out, 0);  // internal attributes
      put32(out, e.external_attributes);
      put32(out, e.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(w.offset));
      out += name;
      if (e.zip64) {
        put16(out, 0x0001);
        put16(out, 24);
        put64(out, w.usize);
        put64(out, w.csize);
        put64(out, w.offset);
      }
    }
    const std::uint64_t cd_size = out.size() - lay.central_offset;
    const std::uint64_t count = entries_.size();
    if (zip64_end_) {
      const std::uint64_t record = out.size();
      put32(out, 0x06064b50);
      // Size of the record without its signature and this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
      put64(out, 44);
      put16(out, 45);
      put16(out, 45);
      put32(out, 0);
      put32(out, 0);
      put64(out, count);
      put64(out, count);
      put64(out, cd_size);
      put64(out, lay.central_offset);
      put32(out, 0x07064b50);
      put32(out, 0);
      // The locator has a fixed length and sits right before the classic end record, so a reader
      // finds it there and follows this offset to the ZIP64 record.
      put64(out, record);
      put32(out, 1);
    }
    lay.end_offset = out.size();
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // All ones in these fields refers the reader to the ZIP64 record for the real values.
    put16(out, zip64_end_ ? 0xFFFF : static_cast<std::uint32_t>(count));
    put16(out, zip64_end_ ? 0xFFFF : static_cast<std::uint32_t>(count));
    put32(out, zip64_end_ ? 0xFFFFFFFF : static_cast<std::uint32_t>(cd_size));
    put32(out, zip64_end_ ? 0xFFFFFFFF : static_cast<std::uint32_t>(lay.central_offset));
    put16(out, static_cast<std::uint32_t>(comment_.size()));
    out += comment_;
  }
  if (layout != nullptr) *layout = std::move(lay);
  return out;
}

void ZipBuilder::write(const std::filesystem::path& path, ZipLayout* layout) const {
  write_file(path, build(layout));
}

// The text depends on the seed alone and `size` just cuts it, so a shorter sample is the start of
// a longer one with the same seed.
std::string sample_content(std::size_t size, std::uint32_t seed) {
  static constexpr std::string_view kWords[] = {
      "launcher", "library", "channel", "qvgame", "archive", "entry", "texture", "pak",
      "\n",       " ",       "0123456789", "ABCDEF", "{\"key\": 1}", "\t", "zone", "map"};
  // The generator below would stay at 0 forever once its state is 0; the + 1 lets seed 0 start
  // from 1.
  std::uint32_t state = seed * 2654435761u + 1;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  std::string out;
  out.reserve(size + 64);
  while (out.size() < size) {
    std::uint32_t r = next();
    switch (r % 8) {
      case 0:  // noise
        for (unsigned i = 0; i < 1 + (r >> 8) % 200; ++i) out += static_cast<char>(next() & 0xFF);
        break;
      case 1:  // a run
        out.append(1 + (r >> 8) % 300, static_cast<char>(r >> 24));
        break;
      case 2:  // a repeat from further back
        // With 64 bytes or fewer nothing is added and the loop draws again. Beyond that `from`
        // leaves at least 33 bytes to copy, and the minimum stops the piece at the end of the
        // text.
        if (out.size() > 64) {
          std::size_t from = (r >> 4) % (out.size() - 32);
          std::size_t len = std::min<std::size_t>(8 + (r >> 20) % 400, out.size() - from);
          std::string piece = out.substr(from, len);
          out += piece;
        }
        break;
      default:
        out += kWords[(r >> 8) % std::size(kWords)];
    }
  }
  // The last piece may overshoot, so the text is cut to the exact length.
  out.resize(size);
  return out;
}

void write_file(const std::filesystem::path& path, std::string_view data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  // A failed open also leaves the stream in a failed state, so this one check covers both opening
  // and writing.
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(f), {});
}


}  // namespace qhv::test::zipfx
