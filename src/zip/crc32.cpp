#include "zip/crc32.h"

#include <zlib.h>

#include <cstddef>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QHV_CRC32_FOLDING 1
#endif

namespace qhv::zip {

namespace {

// zlib's table-driven code for short runs, tails and processors without the instructions.
std::uint32_t crc32_zlib(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
  return static_cast<std::uint32_t>(crc32_z(crc, data, size));
}

#ifdef QHV_CRC32_FOLDING

// Folding with carry-less multiplication: four 128-bit lanes folded 64 bytes at a time, then
// one lane, then a Barrett reduction to 32 bits. The constants are powers of x modulo the
// polynomial, bit-reflected: x^(4*128+32) and x^(4*128-32) fold by four lanes,
// x^(128+32) and x^(128-32) by one lane, x^64 takes 64 bits to 32, then the polynomial and
// its Barrett multiplier.
constexpr long long kFold4Low = 0x154442bd4, kFold4High = 0x1c6e41596;
constexpr long long kFold1Low = 0x1751997d0, kFold1High = 0x0ccaa009e;
constexpr long long kFold64 = 0x163cd6124;
constexpr long long kPoly = 0x1db710641, kBarrett = 0x1f7011641;

__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
  const __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

__m128i load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// `state` is the inverted CRC register; `size` is at least 64 and a multiple of 16.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t crc32_folding(std::uint32_t state,
                                                                      const std::uint8_t* p,
                                                                      std::size_t size) {
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(state)));
  __m128i x1 = load(p + 16);
  __m128i x2 = load(p + 32);
  __m128i x3 = load(p + 48);
  p += 64;
  size -= 64;

  const __m128i k4 = _mm_set_epi64x(kFold4High, kFold4Low);
  while (size >= 64) {
    x0 = fold(x0, k4, load(p));
    x1 = fold(x1, k4, load(p + 16));
    x2 = fold(x2, k4, load(p + 32));
    x3 = fold(x3, k4, load(p + 48));
    p += 64;
    size -= 64;
  }

  const __m128i k1 = _mm_set_epi64x(kFold1High, kFold1Low);
  __m128i x = fold(x0, k1, x1);
  x = fold(x, k1, x2);
  x = fold(x, k1, x3);
  while (size >= 16) {
    x = fold(x, k1, load(p));
    p += 16;
    size -= 16;
  }

  // 128 bits to 64.
  const __m128i mask32 = _mm_setr_epi32(-1, 0, -1, 0);
  __m128i t = _mm_clmulepi64_si128(x, k1, 0x10);
  x = _mm_xor_si128(_mm_srli_si128(x, 8), t);
  // 64 bits to 32 bits and a remainder.
  t = _mm_srli_si128(x, 4);
  x = _mm_and_si128(x, mask32);
  x = _mm_clmulepi64_si128(x, _mm_set_epi64x(0, kFold64), 0x00);
  x = _mm_xor_si128(x, t);
  // Barrett reduction.
  const __m128i poly = _mm_set_epi64x(kBarrett, kPoly);
  t = _mm_and_si128(x, mask32);
  t = _mm_clmulepi64_si128(t, poly, 0x10);
  t = _mm_and_si128(t, mask32);
  t = _mm_clmulepi64_si128(t, poly, 0x00);
  x = _mm_xor_si128(x, t);
  return static_cast<std::uint32_t>(_mm_extract_epi32(x, 1));
}

bool has_folding() {
  static const bool has = [] {
    __builtin_cpu_init();  // harmless when the start-up code already ran it
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  }();
  return has;
}

#endif

}  // namespace

std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  const std::uint8_t* p = bytes.data();
  std::size_t size = bytes.size();
#ifdef QHV_CRC32_FOLDING
  // Below a few lanes the set-up costs more than the table.
  if (size >= 256 && has_folding()) {
    const std::size_t folded = size & ~std::size_t{15};
    crc = ~crc32_folding(~crc, p, folded);
    p += folded;
    size -= folded;
  }
#endif
  return size == 0 ? crc : crc32_zlib(crc, p, size);
}

}  // namespace qhv::zip
