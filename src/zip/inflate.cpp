/*
 * Decodes Deflate and Deflate64 data into a sliding window and hands the bytes out from there.
 * decode() delivers buf_ between delivered_ and pos_, slides the window when it is full and calls
 * run(), which works by state_: block header, stored bytes or Huffman codes. What a call cannot
 * finish is kept in members, such as the bit buffer, a pending match or a decoded length. A step
 * short of input leaves its bits untaken and answers NeedInput, so it is repeated when more bytes
 * arrive.
 */
#include "zip/inflate.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "zip/format.h"

namespace qhv::zip {

namespace {

// Fresh output decoded per slide of the window; a few bytes of slack behind it let a match
// copy move eight bytes at a time without a bounds check per byte.
constexpr std::size_t kChunk = 128 * 1024;
constexpr std::size_t kSlack = 16;

// Codes up to this many bits resolve with one lookup, longer ones through a subtable. None of
// these widths may exceed 10, which sub_bits in build_table is sized for.
constexpr unsigned kLitLenPrimaryBits = 10;
constexpr unsigned kDistPrimaryBits = 8;
constexpr unsigned kCodeLenPrimaryBits = 7;

// Table entries: bits 0-3 the code length to consume, bits 4-7 the type, bits 8-15 the
// index width of a subtable, bits 16-31 the symbol or the subtable's offset.
constexpr std::uint32_t kSymbol = 0;
constexpr std::uint32_t kPointer = 1;
constexpr std::uint32_t kInvalid = 2;

// Length must stay below 16 and value below 65536, or they run into neighbouring fields or get
// lost. Symbol 65 with a 9-bit code gives 0x00410009.
constexpr std::uint32_t make_entry(std::uint32_t type, std::uint32_t length, std::uint32_t value,
                                   std::uint32_t sub_bits = 0) {
  return length | (type << 4) | (sub_bits << 8) | (value << 16);
}
constexpr unsigned entry_length(std::uint32_t e) { return e & 0xF; }
constexpr std::uint32_t entry_type(std::uint32_t e) { return (e >> 4) & 0xF; }
constexpr unsigned entry_value(std::uint32_t e) { return e >> 16; }

// Indexed by symbol minus 257. Symbol 266 is index 9: base 13 and one extra bit, so length 13 or
// 14.
constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,
                                           15, 17, 19, 23, 27, 31, 35, 43,  51,  59,
                                           67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Distance symbol 10 has base 33 and 4 extra bits, so it covers 33 to 48. The last two entries are
// for Deflate64; decode_codes refuses them for plain Deflate.
constexpr std::uint16_t kDistBase[32] = {1,    2,    3,    4,     5,     7,     9,    13,
                                         17,   25,   33,   49,    65,    97,    129,  193,
                                         257,  385,  513,  769,   1025,  1537,  2049, 3073,
                                         4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                         7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                               11, 4,  12, 3, 13, 2, 14, 1, 15};

// Huffman codes arrive with their first bit lowest in the bit buffer, so table indexes need the
// code mirrored: 110 becomes 011.
unsigned reverse_bits(unsigned code, unsigned length) {
  unsigned r = 0;
  for (unsigned i = 0; i < length; ++i) {
    r = (r << 1) | (code & 1);
    code >>= 1;
  }
  return r;
}

// Builds the table for canonical code lengths. False for an over-subscribed set, or an
// incomplete one other than a single one-bit code (the one incomplete form encoders emit).
bool build_table(std::span<const std::uint8_t> lengths, unsigned primary_bits,
                 Inflater::Table& t) {
  unsigned count[16] = {};
  for (std::uint8_t l : lengths) ++count[l];
  count[0] = 0;
  int left = 1;
  for (unsigned len = 1; len <= 15; ++len) {
    // left counts the codes still free at this length. Lengths 1, 2, 2 give 1 and then 0, a
    // complete set; a negative value means more codes than the bits can tell apart.
    left = (left << 1) - static_cast<int>(count[len]);
    if (left < 0) return false;
  }
  unsigned max_length = 0;
  unsigned used = 0;
  for (unsigned len = 1; len <= 15; ++len) {
    used += count[len];
    if (count[len] != 0) max_length = len;
  }
  if (left > 0 && used != 0 && max_length != 1) return false;

  unsigned next[16] = {};
  unsigned code = 0;
  for (unsigned len = 1; len <= 15; ++len) {
    // The first code of each length: for lengths 1, 2, 2 these are 0 and binary 10, giving the
    // codes 0, 10 and 11.
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }

  const unsigned p = std::clamp(max_length, 1u, primary_bits);
  const unsigned mask = (1u << p) - 1;
  t.primary_bits = p;
  t.max_length = max_length;
  t.entries.assign(std::size_t{1} << p, make_entry(kInvalid, 0, 0));

  // First pass: every code, and how wide the subtable below each long prefix must be.
  std::uint16_t codes[320];
  std::uint8_t sub_bits[1u << 10] = {};
  for (std::size_t sym = 0; sym < lengths.size(); ++sym) {
    unsigned len = lengths[sym];
    if (len == 0) continue;
    unsigned r = reverse_bits(next[len]++, len);
    codes[sym] = static_cast<std::uint16_t>(r);
    if (len > p) {
      std::uint8_t& w = sub_bits[r & mask];
      w = std::max<std::uint8_t>(w, static_cast<std::uint8_t>(len - p));
    }
  }
  for (unsigned prefix = 0; prefix <= mask; ++prefix) {
    if (sub_bits[prefix] == 0) continue;
    std::size_t offset = t.entries.size();
    t.entries.resize(offset + (std::size_t{1} << sub_bits[prefix]), make_entry(kInvalid, 0, 0));
    t.entries[prefix] =
        make_entry(kPointer, p, static_cast<std::uint32_t>(offset), sub_bits[prefix]);
  }
  // Second pass: fill every slot whose low bits are a code.
  for (std::size_t sym = 0; sym < lengths.size(); ++sym) {
    unsigned len = lengths[sym];
    if (len == 0) continue;
    unsigned r = codes[sym];
    // len is the full code length even in a subtable, so callers drop primary and subtable bits
    // together.
    std::uint32_t e = make_entry(kSymbol, len, static_cast<std::uint32_t>(sym));
    if (len <= p) {
      // The bits above the code are free, so each combination gets a slot: with 3 index bits, a
      // 2-bit code mirrored to 01 fills slots 1 and 5.
      for (unsigned i = r; i <= mask; i += 1u << len) t.entries[i] = e;
    } else {
      std::uint32_t ptr = t.entries[r & mask];
      unsigned width = (ptr >> 8) & 0xFF;
      std::size_t base = entry_value(ptr);
      for (unsigned i = r >> p; i < (1u << width); i += 1u << (len - p)) t.entries[base + i] = e;
    }
  }
  return true;
}

// The fixed codes cover all 288 and 32 symbols, as the sets would be incomplete otherwise;
// decode_codes turns down the symbols that have no meaning in the variant.
struct FixedTables {
  Inflater::Table litlen;
  Inflater::Table dist;
  FixedTables() {
    std::uint8_t l[288];
    std::fill(l, l + 144, 8);
    std::fill(l + 144, l + 256, 9);
    std::fill(l + 256, l + 280, 7);
    std::fill(l + 280, l + 288, 8);
    build_table(l, kLitLenPrimaryBits, litlen);
    std::uint8_t d[32];
    std::fill(d, d + 32, 5);
    build_table(d, kDistPrimaryBits, dist);
  }
};

// Built on first use and kept until the program ends, so cur_litlen_ and cur_dist_ may point into
// it.
const FixedTables& fixed_tables() {
  static const FixedTables tables;
  return tables;
}

// May look at bits beyond those that are valid, so a caller has to compare the entry's length with
// the bit count before using the symbol.
inline std::uint32_t lookup(const Inflater::Table& t, std::uint64_t bits) {
  std::uint32_t e = t.entries[bits & ((1u << t.primary_bits) - 1)];
  if (entry_type(e) == kPointer) {
    unsigned width = (e >> 8) & 0xFF;
    e = t.entries[entry_value(e) + ((bits >> t.primary_bits) & ((1u << width) - 1))];
  }
  return e;
}

ZipError corrupt(std::string_view what) {
  return ZipError(ZipErrorKind::CorruptData, fmt::format("compressed data is damaged ({})", what));
}

}  // namespace

// The bit reader. Bytes enter the low end of a 64-bit buffer; `count` bits are valid.
// Bits above `count` may hold the next input bytes again, which the next refill ORs in
// unchanged, so they never need clearing.
struct Inflater::Bits {
  const std::uint8_t* p;
  const std::uint8_t* end;
  std::uint64_t buf;
  unsigned count;

  // The fast path loads eight bytes but steps over only the whole ones that fit. With count 10, p
  // moves (63 - 10) >> 3 = 6 bytes and count becomes 10 | 56 = 58, which is 10 + 48.
  void refill() {
    if (count > 56) return;
    if (end - p >= 8) {
      buf |= format::le64(p) << count;
      p += (63 - count) >> 3;
      count |= 56;
    } else {
      while (count <= 56 && p < end) {
        buf |= static_cast<std::uint64_t>(*p++) << count;
        count += 8;
      }
    }
  }
  std::uint32_t peek(unsigned n) const {
    return static_cast<std::uint32_t>(buf & ((std::uint64_t{1} << n) - 1));
  }
  void drop(unsigned n) {
    buf >>= n;
    count -= n;
  }
};

// The window spans the longest distance: 24577 + 8191 = 32768 for Deflate, 49153 + 16383 = 65536
// for Deflate64.
Inflater::Inflater(InflateVariant variant)
    : variant_(variant),
      window_(variant == InflateVariant::Deflate64 ? 65536 : 32768),
      buf_(window_ + kChunk + kSlack) {}

// The last-input flag goes unused: when bits are missing the call ends up reporting no progress,
// and EntryDecoder::step turns that into an error on the last input.
ZipResult<DecodeStep> Inflater::decode(std::span<const std::uint8_t> in,
                                       std::span<std::uint8_t> out, bool /*in_is_last*/) {
  Bits bits{in.data(), in.data() + in.size(), bitbuf_, bitcnt_};
  DecodeStep step;
  for (;;) {
    if (delivered_ < pos_) {
      std::size_t n = std::min(pos_ - delivered_, out.size() - step.produced);
      std::memcpy(out.data() + step.produced, buf_.data() + delivered_, n);
      delivered_ += n;
      step.produced += n;
    }
    if (step.produced == out.size()) break;
    if (state_ == State::Done && match_left_ == 0) {
      step.end = true;
      break;
    }
    if (pos_ >= buf_.size() - kSlack) {
      // All output has been delivered at this point, as out still has room, so moving both
      // positions to keep loses nothing. The kept bytes are what later matches can reach back to.
      std::size_t keep = std::min(window_, pos_);
      std::memmove(buf_.data(), buf_.data() + pos_ - keep, keep);
      pos_ = delivered_ = keep;
    }
    std::size_t before = pos_;
    auto r = run(bits);
    // The bit state and counts of this call are dropped here, so decoding cannot go on after an
    // error; EntryDecoder repeats its stored error instead.
    if (!r) return std::unexpected(std::move(r).error());
    if (*r == Run::NeedInput && pos_ == before) break;
  }
  // The buffer may hold bits above count from bytes not counted as consumed, so the next call's
  // input must begin with exactly those bytes.
  bitbuf_ = bits.buf;
  bitcnt_ = bits.count;
  step.consumed = static_cast<std::size_t>(bits.p - in.data());
  return step;
}

ZipResult<Inflater::Run> Inflater::run(Bits& bits) {
  const std::size_t limit = buf_.size() - kSlack;
  while (pos_ < limit) {
    if (match_left_ != 0) {
      copy_match(limit);
      continue;
    }
    ZipResult<Run> r = Run::Progress;
    switch (state_) {
      case State::Done: return Run::Progress;
      case State::BlockHeader: r = read_block_header(bits); break;
      case State::Stored: r = copy_stored(bits, limit); break;
      case State::Codes: r = decode_codes(bits, limit); break;
    }
    if (!r || *r == Run::NeedInput) return r;
  }
  return Run::Progress;
}

ZipResult<Inflater::Run> Inflater::read_block_header(Bits& bits) {
  if (final_block_) {
    state_ = State::Done;
    return Run::Progress;
  }
  bits.refill();
  if (bits.count < 3) return Run::NeedInput;
  const std::uint32_t header = bits.peek(3);
  const bool final_block = (header & 1) != 0;
  switch (header >> 1) {
    case 0: {
      // Stored: skip to the byte boundary, then LEN and its complement.
      unsigned align = (bits.count - 3) & 7;
      // Input enters in whole bytes, so the bits left in the current byte are the remaining count
      // modulo 8: with 61 bits held, (61 - 3) & 7 = 2 are skipped. Nothing is dropped until LEN
      // and its complement are there too, so a retry starts from the same header.
      if (bits.count < 3 + align + 32) return Run::NeedInput;
      bits.drop(3 + align);
      std::uint32_t len = bits.peek(16);
      bits.drop(16);
      std::uint32_t nlen = bits.peek(16);
      bits.drop(16);
      if (len != (~nlen & 0xFFFF)) return std::unexpected(corrupt("stored block length check"));
      stored_left_ = len;
      final_block_ = final_block;
      state_ = State::Stored;
      return Run::Progress;
    }
    case 1:
      bits.drop(3);
      cur_litlen_ = &fixed_tables().litlen;
      cur_dist_ = &fixed_tables().dist;
      final_block_ = final_block;
      state_ = State::Codes;
      return Run::Progress;
    case 2: return read_dynamic_tables(bits);
    default: return std::unexpected(corrupt("invalid block type"));
  }
}

ZipResult<Inflater::Run> Inflater::read_dynamic_tables(Bits& bits) {
  // The header is read on a copy: when the input runs out half-way nothing is consumed, and
  // the next call starts the block over with more bytes.
  Bits t = bits;
  t.refill();
  if (t.count < 17) return Run::NeedInput;
  const bool final_block = t.peek(1) != 0;
  t.drop(3);
  const unsigned nlen = t.peek(5) + 257;
  t.drop(5);
  const unsigned ndist = t.peek(5) + 1;
  t.drop(5);
  const unsigned nclen = t.peek(4) + 4;
  t.drop(4);
  const bool d64 = variant_ == InflateVariant::Deflate64;
  // Keeps total within the 320 bytes of lengths: 288 + 32 at most.
  if (nlen > (d64 ? 288u : 286u) || ndist > (d64 ? 32u : 30u)) {
    return std::unexpected(corrupt("too many length or distance symbols"));
  }

  std::uint8_t cl_lengths[19] = {};
  for (unsigned i = 0; i < nclen; ++i) {
    t.refill();
    if (t.count < 3) return Run::NeedInput;
    cl_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(t.peek(3));
    t.drop(3);
  }
  Table cl;
  if (!build_table(cl_lengths, kCodeLenPrimaryBits, cl)) {
    return std::unexpected(corrupt("invalid code lengths set"));
  }

  std::uint8_t lengths[320] = {};
  const unsigned total = nlen + ndist;
  for (unsigned i = 0; i < total;) {
    t.refill();
    std::uint32_t e = lookup(cl, t.buf);
    if (entry_type(e) == kInvalid) {
      // An invalid slot proves damage once enough bits for the longest code were present; with
      // fewer, missing bits may have picked the slot.
      if (t.count >= cl.max_length) return std::unexpected(corrupt("invalid code length code"));
      return Run::NeedInput;
    }
    unsigned len = entry_length(e);
    if (len > t.count) return Run::NeedInput;
    unsigned sym = entry_value(e);
    if (sym < 16) {
      t.drop(len);
      lengths[i++] = static_cast<std::uint8_t>(sym);
      continue;
    }
    // 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros, 18 writes 11 to 138.
    // Symbol 18 with extra value 20 gives 31 zeros.
    unsigned extra = sym == 16 ? 2 : sym == 17 ? 3 : 7;
    unsigned base = sym == 18 ? 11 : 3;
    if (len + extra > t.count) return Run::NeedInput;
    t.drop(len);
    unsigned repeat = base + t.peek(extra);
    t.drop(extra);
    std::uint8_t value = 0;
    if (sym == 16) {
      if (i == 0) return std::unexpected(corrupt("repeat with no previous length"));
      value = lengths[i - 1];
    }
    if (i + repeat > total) return std::unexpected(corrupt("invalid bit length repeat"));
    std::fill(lengths + i, lengths + i + repeat, value);
    i += repeat;
  }
  if (lengths[256] == 0) return std::unexpected(corrupt("missing end-of-block code"));
  if (!build_table(std::span(lengths, nlen), kLitLenPrimaryBits, litlen_)) {
    return std::unexpected(corrupt("invalid literal/lengths set"));
  }
  if (!build_table(std::span(lengths + nlen, ndist), kDistPrimaryBits, dist_)) {
    return std::unexpected(corrupt("invalid distances set"));
  }
  bits = t;
  cur_litlen_ = &litlen_;
  cur_dist_ = &dist_;
  final_block_ = final_block;
  state_ = State::Codes;
  return Run::Progress;
}

ZipResult<Inflater::Run> Inflater::copy_stored(Bits& bits, std::size_t limit) {
  while (stored_left_ != 0 && pos_ < limit) {
    // read_block_header can leave whole bytes in the bit buffer; they precede the bytes at p and
    // go out first.
    if (bits.count >= 8) {
      buf_[pos_++] = static_cast<std::uint8_t>(bits.buf);
      bits.drop(8);
      --stored_left_;
      continue;
    }
    // Byte aligned and the bit buffer drained: copy straight from the input.
    bits.buf = 0;
    // count is already 0 here. buf has to be cleared because it may hold early copies of the bytes
    // at p; once those are copied directly, the next refill would OR new bytes onto them.
    bits.count = 0;
    std::size_t avail = static_cast<std::size_t>(bits.end - bits.p);
    if (avail == 0) return Run::NeedInput;
    std::size_t n = std::min({avail, static_cast<std::size_t>(stored_left_), limit - pos_});
    std::memcpy(buf_.data() + pos_, bits.p, n);
    bits.p += n;
    pos_ += n;
    stored_left_ -= static_cast<std::uint32_t>(n);
  }
  if (stored_left_ == 0) state_ = State::BlockHeader;
  return Run::Progress;
}

ZipResult<Inflater::Run> Inflater::decode_codes(Bits& bits, std::size_t limit) {
  const Table& lt = *cur_litlen_;
  const Table& dt = *cur_dist_;
  const bool d64 = variant_ == InflateVariant::Deflate64;
  const unsigned dist_codes = d64 ? 32 : 30;
  std::uint8_t* const out = buf_.data();
  std::size_t pos = pos_;
  Run result = Run::Progress;

  while (pos < limit) {
    if (!have_length_) {
      bits.refill();
      std::uint32_t e = lookup(lt, bits.buf);
      unsigned len = entry_length(e);
      // Invalid entries have length 0 and would pass the length test, hence the separate check of
      // the type.
      if (entry_type(e) == kInvalid || len > bits.count) {
        if (entry_type(e) == kInvalid && bits.count >= lt.max_length) {
          pos_ = pos;
          return std::unexpected(corrupt("invalid literal/length code"));
        }
        result = Run::NeedInput;
        break;
      }
      unsigned sym = entry_value(e);
      if (sym < 256) {
        bits.drop(len);
        out[pos++] = static_cast<std::uint8_t>(sym);
        continue;
      }
      if (sym == 256) {
        bits.drop(len);
        state_ = State::BlockHeader;
        break;
      }
      unsigned idx = sym - 257;
      if (idx >= 29) {
        pos_ = pos;
        return std::unexpected(corrupt("invalid literal/length code"));
      }
      // Deflate64 gives symbol 285 a base of 3 and 16 extra bits, lengths 3 to 65538, where
      // Deflate has a plain 258.
      unsigned extra = (d64 && idx == 28) ? 16 : kLengthExtra[idx];
      unsigned base = (d64 && idx == 28) ? 3 : kLengthBase[idx];
      // Code and extra bits are taken together or not at all, so a retry decodes the same symbol.
      if (len + extra > bits.count) {
        result = Run::NeedInput;
        break;
      }
      bits.drop(len);
      length_ = base + bits.peek(extra);
      bits.drop(extra);
      // Remembered across calls: if input runs out before the distance, decoding resumes there
      // without the length code, whose bits are gone.
      have_length_ = true;
    }

    bits.refill();
    std::uint32_t e = lookup(dt, bits.buf);
    unsigned len = entry_length(e);
    if (entry_type(e) == kInvalid || len > bits.count) {
      if (entry_type(e) == kInvalid && bits.count >= dt.max_length) {
        pos_ = pos;
        return std::unexpected(corrupt("invalid distance code"));
      }
      result = Run::NeedInput;
      break;
    }
    unsigned sym = entry_value(e);
    if (sym >= dist_codes) {
      pos_ = pos;
      return std::unexpected(corrupt("invalid distance code"));
    }
    unsigned extra = kDistExtra[sym];
    if (len + extra > bits.count) {
      result = Run::NeedInput;
      break;
    }
    bits.drop(len);
    std::uint32_t dist = kDistBase[sym] + bits.peek(extra);
    bits.drop(extra);
    have_length_ = false;
    // pos counts the bytes held so far. After a slide that is at least a full window, so this can
    // strike only before the window has first filled.
    if (dist > pos) {
      pos_ = pos;
      return std::unexpected(corrupt("distance too far back"));
    }
    match_dist_ = dist;
    match_left_ = length_;
    pos_ = pos;
    copy_match(limit);
    pos = pos_;
    // The limit cut the match short; run() finishes it after the window has slid.
    if (match_left_ != 0) break;
  }
  pos_ = pos;
  return result;
}

void Inflater::copy_match(std::size_t limit) {
  const std::size_t n = std::min<std::size_t>(match_left_, limit - pos_);
  std::uint8_t* dst = buf_.data() + pos_;
  const std::uint8_t* src = dst - match_dist_;
  // From a distance of 8 on, each eight-byte load reads bytes already written, though source and
  // target of the whole match may overlap.
  if (match_dist_ >= 8) {
    // Eight bytes at a time; the last step may write up to seven bytes past the match,
    // into the slack or into room that later output overwrites.
    std::uint8_t* const stop = dst + n;
    while (dst < stop) {
      std::memcpy(dst, src, 8);
      dst += 8;
      src += 8;
    }
  } else if (match_dist_ == 1) {
    std::memset(dst, dst[-1], n);
  } else {
    // Distances 2 to 7 repeat a short pattern and need each byte written before it is read again:
    // after abc, distance 3 and length 7 append abcabca.
    for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
  }
  pos_ += n;
  match_left_ -= static_cast<std::uint32_t>(n);
}

}  // namespace qhv::zip
