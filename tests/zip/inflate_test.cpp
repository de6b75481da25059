/*
 * Tests the Inflater on streams made by zlib and by the ZIP fixture's compressor, and on damaged
 * ones. Each stream goes through one driver loop that feeds input and drains output in chunks of
 * given sizes, so the decoder has to stop and resume at many different points. The result must
 * equal the original content whatever the split, and damage must come back as an error of kind
 * CorruptData.
 */
#include "zip/inflate.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <string>

#include "support/zip_builder.h"

namespace qhv::zip {
namespace {

using test::zipfx::sample_content;

// Compresses in a single call. That works because deflateBound gives the worst-case size, so
// Z_FINISH reaches the end of the stream at once. The negative window bits ask for raw Deflate
// with a 32 KiB window, without the zlib header and checksum, which is the form ZIP entries hold.
std::string zlib_raw(std::string_view data, int level, int strategy) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, -15, 9, strategy), Z_OK);
  std::string out(deflateBound(&zs, data.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Drives the inflater as the entry reader does: input arrives `in_chunk` bytes at a time,
// and only when the inflater asks for more; output leaves `out_chunk` bytes at a time.
ZipResult<std::string> inflate_in_pieces(InflateVariant variant, std::string_view packed,
                                         std::size_t in_chunk, std::size_t out_chunk) {
  // Bytes the inflater has not consumed stay at the front of `pending` and are offered again, with
  // more behind them. `last` turns true once the whole input has been handed over, even if some of
  // it is still pending. An input of 20 bytes in chunks of 7 arrives as 7, 7 and 6.
  Inflater inf(variant);
  std::string pending;
  std::size_t next = 0;
  std::string out;
  std::vector<std::uint8_t> ob(out_chunk);
  for (;;) {
    const bool last = next == packed.size();
    auto s = inf.decode({reinterpret_cast<const std::uint8_t*>(pending.data()), pending.size()},
                        ob, last);
    if (!s) return std::unexpected(s.error());
    pending.erase(0, s->consumed);
    // Output is taken before the end is tested, since the call that ends the stream may also
    // produce bytes.
    out.append(reinterpret_cast<const char*>(ob.data()), s->produced);
    if (s->end) return out;
    // No progress means that the inflater wants input. If there is none left the stream was cut
    // short, and without this exit the loop would never end.
    if (s->consumed == 0 && s->produced == 0) {
      if (last) return zip_fail(ZipErrorKind::CorruptData, "ends early");
      std::size_t n = std::min(in_chunk, packed.size() - next);
      pending.append(packed.substr(next, n));
      next += n;
    }
  }
}

struct Split {
  std::size_t in_chunk;
  std::size_t out_chunk;
};
// From one byte at a time to 16 MiB in and 1 MiB out, which is more than any content here, so that
// split passes everything in one piece.
constexpr Split kSplits[] = {{1, 1}, {7, 13}, {1000, 3}, {65536, 65536}, {1u << 24, 1u << 20}};

TEST(Inflater, deflate_variant_matches_zlib_for_every_block_type_and_any_split) {
  const std::vector<std::string> contents = {
      "", "x", std::string(100000, 'a'), sample_content(300000, 1), sample_content(70000, 2)};
  struct Mode {
    int level;
    int strategy;
  };
  // The strategies steer zlib's choice of blocks: Z_HUFFMAN_ONLY uses no matches, Z_RLE only
  // matches at distance 1, and Z_FIXED avoids dynamic code tables.
  const Mode modes[] = {{0, Z_DEFAULT_STRATEGY},  // stored blocks
                        {1, Z_DEFAULT_STRATEGY}, {9, Z_DEFAULT_STRATEGY},
                        {6, Z_HUFFMAN_ONLY},      {6, Z_RLE},
                        {6, Z_FIXED}};
  for (const auto& content : contents) {
    for (const Mode& m : modes) {
      const std::string packed = zlib_raw(content, m.level, m.strategy);
      for (const Split& s : kSplits) {
        auto got = inflate_in_pieces(InflateVariant::Deflate, packed, s.in_chunk, s.out_chunk);
        ASSERT_TRUE(got.has_value()) << got.error().message() << " level " << m.level
                                     << " strategy " << m.strategy << " size " << content.size();
        ASSERT_EQ(*got, content) << "level " << m.level << " strategy " << m.strategy
                                 << " split " << s.in_chunk << "/" << s.out_chunk;
      }
    }
  }
}

TEST(Inflater, deflate64_decodes_long_matches_and_far_distances) {
  // Runs far longer than 258 bytes need length code 285 with its 16 extra bits; blocks
  // repeated 40-60 KiB later need distance codes 30 and 31.
  std::string block = sample_content(20000, 7);
  std::string content;
  for (int i = 0; i < 6; ++i) {
    content += block;
    content += sample_content(30000 + i * 5000, 100 + i);  // pushes the repeat past 32 KiB
    // The longest Deflate64 match is 3 + 65535 = 65538 bytes; the runs start at that length and
    // grow to 70538, so the later ones cannot fit into one match.
    content.append(65538 + i * 1000, static_cast<char>('a' + i));
  }
  const std::string packed = test::zipfx::compress(9, content);
  // Guards the test itself: a compressor that found few matches would leave the long lengths
  // untried.
  ASSERT_LT(packed.size(), content.size() / 2);
  for (const Split& s : kSplits) {
    auto got = inflate_in_pieces(InflateVariant::Deflate64, packed, s.in_chunk, s.out_chunk);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    ASSERT_EQ(*got, content) << "split " << s.in_chunk << "/" << s.out_chunk;
  }
  // The same bits read as plain Deflate mean something else.
  auto plain = inflate_in_pieces(InflateVariant::Deflate, packed, 1u << 24, 1u << 20);
  // Either outcome is fine, an error or other bytes; only the right content would show that the
  // variant makes no difference.
  EXPECT_TRUE(!plain.has_value() || *plain != content);
}

TEST(Inflater, damaged_streams_are_errors) {
  struct Case {
    const char* what;
    std::string packed;
  };
  const std::string good = zlib_raw(sample_content(50000, 3), 6, Z_DEFAULT_STRATEGY);
  std::string flipped = good;
  // Inverts every 97th byte from byte 40 on, so decoding starts well and meets the damage later.
  for (std::size_t i = 40; i < flipped.size(); i += 97) flipped[i] = static_cast<char>(~flipped[i]);
  // The lengths are given explicitly because some streams hold zero bytes, at which a plain C
  // string would end. In the stored block, the length 5 would need the complement 0xFFFA, but zero
  // follows.
  const std::vector<Case> cases = {
      {"block type 3", std::string("\x07", 1)},
      {"match before any output", std::string("\x03\x02\x00", 3)},
      {"stored length check", std::string("\x01\x05\x00\x00\x00", 5)},
      {"cut in half", good.substr(0, good.size() / 2)},
      {"empty", ""},
      {"flipped bytes", flipped},
  };
  for (const auto& c : cases) {
    for (InflateVariant v : {InflateVariant::Deflate, InflateVariant::Deflate64}) {
      auto got = inflate_in_pieces(v, c.packed, 5, 1000);
      EXPECT_FALSE(got.has_value()) << c.what;
      if (!got) {
        EXPECT_EQ(got.error().kind(), ZipErrorKind::CorruptData) << c.what;
      }
    }
  }
}

}  // namespace
}  // namespace qhv::zip
