/*
 * Turns the raw fields of zip headers into a ZipEntry and judges whether the entry can be decoded.
 * parse_local_fixed fills in the fixed values, decode_name converts the stored name to UTF-8, and
 * apply_zip64_extra replaces sizes and an offset too large for their 32-bit fields, so it has to
 * run after those have been set. check_decodable bases its verdict on the flags and the method.
 */
#include "zip/format.h"

#include <fmt/format.h>

#include "core/unicode.h"

namespace qhv::zip {

// AES (99) has a name in method_name but answers false here; check_decodable reports it as
// encrypted before it asks this.
bool is_supported_method(std::uint16_t m) {
  switch (m) {
    case method::kStored:
    case method::kDeflate:
    case method::kDeflate64:
    case method::kBzip2:
    case method::kLzma:
    case method::kZstd:
    case method::kXz:
      return true;
    default:
      return false;
  }
}

std::string method_name(std::uint16_t m) {
  switch (m) {
    case method::kStored: return "stored";
    case method::kDeflate: return "deflate";
    case method::kDeflate64: return "deflate64";
    case method::kBzip2: return "bzip2";
    case method::kLzma: return "lzma";
    case method::kZstd: return "zstd";
    case method::kXz: return "xz";
    case method::kAes: return "aes";
    default: return fmt::format("method {}", m);
  }
}

bool ZipEntry::is_symlink() const {
  // Unix modes live in the high half of the external attributes when the archive was made
  // on Unix (3) or macOS (19).
  std::uint8_t host = static_cast<std::uint8_t>(version_made_by >> 8);
  if (host != 3 && host != 19) return false;
  // The top four bits of the 16-bit mode give the file type. Attributes 0xA1FF0000 hold mode
  // 0120777, which masks to 0120000, a link; 0100644 masks to 0100000, a plain file.
  return ((external_attributes >> 16) & 0170000u) == 0120000u;
}

namespace format {

namespace {

// Code page 437, bytes 0x80 to 0xFF.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Length of the well-formed UTF-8 sequence at p (at most n bytes), or 0.
std::size_t utf8_sequence(const std::uint8_t* p, std::size_t n) {
  std::uint8_t b = p[0];
  if (b < 0x80) return 1;
  std::size_t len;
  char32_t c;
  // 0xC0 and 0xC1 could begin only overlong forms of ASCII, so leaving them out here spares the
  // two-byte case a range check below.
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2, c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, c = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, c = b & 0x07;
  } else {
    return 0;
  }
  if (n < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (p[i] & 0x3F);
  }
  // Rejects overlong forms, values past U+10FFFF and surrogates: E0 80 80 yields 0, below 0x800,
  // and ED A0 80 yields 0xD800.
  if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
      (c >= 0xD800 && c <= 0xDFFF)) {
    return 0;
  }
  return len;
}

}  // namespace

std::string decode_name(std::span<const std::uint8_t> raw, bool utf8) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    std::uint8_t b = raw[i];
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
    } else if (!utf8) {
      append_utf8(out, kCp437High[b - 0x80]);
      ++i;
    } else if (std::size_t len = utf8_sequence(raw.data() + i, raw.size() - i); len != 0) {
      out.append(reinterpret_cast<const char*>(raw.data() + i), len);
      i += len;
    } else {
      append_utf8(out, 0xFFFD);
      // Skips one byte and not a presumed sequence, so valid text behind the damage survives: E2
      // 82 41 becomes two U+FFFD and "A".
      ++i;
    }
  }
  return out;
}

ZipResult<void> apply_zip64_extra(std::span<const std::uint8_t> extra, HeaderKind kind,
                                  ZipEntry& entry, bool offset_saturated) {
  bool need_usize = entry.uncompressed_size == kSaturated32;
  bool need_csize = entry.compressed_size == kSaturated32;
  if (!need_usize && !need_csize && !offset_saturated) return {};

  std::size_t pos = 0;
  while (pos + 4 <= extra.size()) {
    std::uint16_t id = le16(extra.data() + pos);
    std::uint16_t size = le16(extra.data() + pos + 2);
    if (pos + 4 + size > extra.size()) break;  // a damaged tail of extras is ignored
    const std::uint8_t* data = extra.data() + pos + 4;
    if (id == kZip64ExtraId) {
      std::size_t at = 0;
      auto take = [&](std::uint64_t& field) -> bool {
        if (at + 8 > size) return false;
        field = le64(data + at);
        at += 8;
        return true;
      };
      bool ok = true;
      if (kind == HeaderKind::Local && size >= 16) {
        // A local header carries both sizes whenever it carries the field.
        if (need_usize) entry.uncompressed_size = le64(data);
        if (need_csize) entry.compressed_size = le64(data + 8);
      } else {
        // The needed values are read packed, in this order. With just the offset saturated, an
        // 8-byte field holds it at byte 0, not at 16. A local field shorter than 16 bytes is read
        // this way too.
        if (need_usize) ok = ok && take(entry.uncompressed_size);
        if (need_csize) ok = ok && take(entry.compressed_size);
        if (offset_saturated) ok = ok && take(entry.local_header_offset);
      }
      if (!ok) {
        return zip_fail(ZipErrorKind::Malformed,
                        fmt::format("the ZIP64 extra field of \"{}\" is too short", entry.name));
      }
      return {};
    }
    pos += 4 + size;
  }
  // No ZIP64 field was found: the saturated values stay as they are, which is no error here.
  return {};
}

// Needs 30 readable bytes at p and does not look at the signature. The sizes may still be
// saturated afterwards; apply_zip64_extra settles that once the extra field has been read.
LocalFixed parse_local_fixed(const std::uint8_t* p, ZipEntry& entry) {
  entry.flags = le16(p + 6);
  entry.method = le16(p + 8);
  entry.dos_date_time = (static_cast<std::uint32_t>(le16(p + 12)) << 16) | le16(p + 10);
  entry.crc32 = le32(p + 14);
  entry.compressed_size = le32(p + 18);
  entry.uncompressed_size = le32(p + 22);
  return {le16(p + 26), le16(p + 28)};
}

ZipResult<void> check_decodable(const ZipEntry& entry) {
  // Encryption is tested first so that method 99 is reported as encrypted and not as unsupported.
  if (entry.is_encrypted()) {
    return zip_fail(ZipErrorKind::Encrypted,
                    fmt::format("entry \"{}\" is encrypted", entry.name));
  }
  if (!is_supported_method(entry.method)) {
    return zip_fail(ZipErrorKind::UnsupportedMethod,
                    fmt::format("entry \"{}\" uses an unsupported compression method ({})",
                                entry.name, method_name(entry.method)));
  }
  return {};
}

}  // namespace format
}  // namespace qhv::zip
