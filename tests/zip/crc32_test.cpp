/*
 * Checks crc32_update in three ways: against the known check value of CRC-32, against zlib over
 * many lengths, offsets and starting values, and against itself when the input is cut into pieces.
 * The random bytes come from a fixed seed, so a failure repeats with the same data.
 */
#include "zip/crc32.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace qhv::zip {
namespace {

// Keeps the low 8 bits of each generator output. The standard fixes the sequence of mt19937, so
// the bytes are the same on every platform.
std::vector<std::uint8_t> random_bytes(std::size_t n) {
  std::mt19937 gen(20240517);
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

std::uint32_t zlib_crc(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(crc32_z(crc, bytes.data(), bytes.size()));
}

TEST(Crc32, the_check_value_of_the_nine_digits) {
  constexpr std::string_view digits = "123456789";
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size());
  EXPECT_EQ(crc32_update(0, bytes), 0xCBF43926u);
}

// Lengths around the lane sizes and the short-run cut, at odd offsets, continued from a
// non-zero value: every one must match zlib's answer.
TEST(Crc32, matches_zlib_for_every_length_and_offset) {
  // The farthest read ends at 13 + 65537 = 65550, so 70000 bytes cover every pair of offset and
  // length below.
  const std::vector<std::uint8_t> data = random_bytes(70'000);
  const std::size_t lengths[] = {0, 1, 15, 16, 17, 63, 64, 65, 255, 256, 257, 271, 319, 320, 1000, 4095, 65'536, 65'537};
  const std::size_t offsets[] = {0, 1, 7, 8, 13};
  for (const std::uint32_t start : {0u, 0xFFFFFFFFu, 0x1234ABCDu}) {
    for (const std::size_t length : lengths) {
      for (const std::size_t offset : offsets) {
        const std::span<const std::uint8_t> bytes(data.data() + offset, length);
        EXPECT_EQ(crc32_update(start, bytes), zlib_crc(start, bytes))
            << "length " << length << " offset " << offset << " start " << start;
      }
    }
  }
}

TEST(Crc32, a_value_continued_piece_by_piece_equals_the_whole) {
  const std::vector<std::uint8_t> data = random_bytes(200'000);
  const std::span<const std::uint8_t> all(data);
  const std::uint32_t whole = crc32_update(0, all);
  // Ties the whole to zlib first, so the pieces are not merely compared with an equally wrong
  // value.
  EXPECT_EQ(whole, zlib_crc(0, all));
  for (const std::size_t piece : {std::size_t{1}, std::size_t{100}, std::size_t{333}, std::size_t{65'536}}) {
    std::uint32_t crc = 0;
    // The last piece is cut to what remains: with pieces of 65536, three full ones leave 3392
    // bytes.
    for (std::size_t at = 0; at < data.size(); at += piece) crc = crc32_update(crc, all.subspan(at, std::min(piece, data.size() - at)));
    EXPECT_EQ(crc, whole) << "pieces of " << piece;
  }
}

}  // namespace
}  // namespace qhv::zip
