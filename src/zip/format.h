// The byte layout of zip records, shared by the stream and the central-directory readers.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "zip/entry.h"
#include "zip/zip_error.h"

namespace qhv::zip::format {

inline constexpr std::uint32_t kLocalHeaderSig = 0x04034b50;
inline constexpr std::uint32_t kCentralHeaderSig = 0x02014b50;
inline constexpr std::uint32_t kEndSig = 0x06054b50;
inline constexpr std::uint32_t kZip64EndSig = 0x06064b50;
inline constexpr std::uint32_t kZip64LocatorSig = 0x07064b50;
inline constexpr std::uint32_t kDigitalSignatureSig = 0x05054b50;
inline constexpr std::uint32_t kArchiveExtraDataSig = 0x08064b50;
inline constexpr std::uint32_t kDescriptorSig = 0x08074b50;  // also the split-archive marker
inline constexpr std::uint32_t kTemporarySplitSig = 0x30304b50;  // "PK00"

inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::size_t kEndSize = 22;
inline constexpr std::size_t kZip64EndSize = 56;
inline constexpr std::size_t kZip64LocatorSize = 20;
inline constexpr std::uint32_t kSaturated32 = 0xffffffffu;
inline constexpr std::uint16_t kSaturated16 = 0xffffu;

inline constexpr std::uint16_t kZip64ExtraId = 0x0001;

inline std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

// Which record carries a ZIP64 extra field: a local header always stores both sizes in
// it, a central header only the values that are saturated in its fixed part.
enum class HeaderKind : std::uint8_t { Local, Central };

// Replaces the saturated sizes and offset with those of the ZIP64 extra field.
ZipResult<void> apply_zip64_extra(std::span<const std::uint8_t> extra, HeaderKind kind,
                                  ZipEntry& entry, bool offset_saturated);

// The stored name as UTF-8: as it is with flag bit 11 (invalid sequences replaced by
// U+FFFD), otherwise read as code page 437.
std::string decode_name(std::span<const std::uint8_t> raw, bool utf8);

// The fixed 30 bytes of a local header (signature included) into an entry; answers the
// lengths of the name and the extra field that follow.
struct LocalFixed {
  std::uint16_t name_length = 0;
  std::uint16_t extra_length = 0;
};
LocalFixed parse_local_fixed(const std::uint8_t* p, ZipEntry& entry);

// Why an entry cannot be decoded (encrypted, unsupported method), or nothing.
ZipResult<void> check_decodable(const ZipEntry& entry);

}  // namespace qhv::zip::format
