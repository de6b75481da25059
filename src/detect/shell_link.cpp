/*
 * Extracts the relative path and the working folder from a Windows shortcut file. The file is
 * loaded whole, within a size limit, and its bytes are parsed front to back through a cursor.
 * Header flags tell which optional parts are present, and each part before the wanted ones must be
 * consumed in file order, or the next read would start at the wrong byte. A part that runs past
 * the end stops the parse with an error giving the offset.
 */
#include "detect/shell_link.h"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "core/unicode.h"
#include "detect/messages.h"
#include "platform/Files.h"

namespace qhv::detect {

namespace {

constexpr std::uint32_t kHeaderSize = 0x4C;
// 00021401-0000-0000-C000-000000000046 as stored.
constexpr std::array<std::uint8_t, 16> kLinkClsid = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                     0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

enum LinkFlag : std::uint32_t {
  kHasLinkTargetIdList = 0x01,
  kHasLinkInfo = 0x02,
  kHasName = 0x04,
  kHasRelativePath = 0x08,
  kHasWorkingDir = 0x10,
  kIsUnicode = 0x80,
};

// Reads the file's little-endian fields front to back; every read is checked against the end.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // Cannot wrap: the readers advance at_ only after checking that enough bytes are left, so it
  // never passes the size.
  std::size_t left() const { return bytes_.size() - at_; }
  std::size_t at() const { return at_; }

  Result<std::uint32_t> u16() {
    if (left() < 2) return truncated();
    // The low byte comes first: 34 12 reads as 0x1234.
    const std::uint32_t v = bytes_[at_] | (bytes_[at_ + 1] << 8);
    at_ += 2;
    return v;
  }
  Result<std::uint32_t> u32() {
    if (left() < 4) return truncated();
    const std::uint32_t v = static_cast<std::uint32_t>(bytes_[at_]) | (static_cast<std::uint32_t>(bytes_[at_ + 1]) << 8) |
                            (static_cast<std::uint32_t>(bytes_[at_ + 2]) << 16) |
                            (static_cast<std::uint32_t>(bytes_[at_ + 3]) << 24);
    at_ += 4;
    return v;
  }
  Result<std::span<const std::uint8_t>> take(std::size_t n) {
    // Comparing n with what is left avoids the sum at_ + n, which could overflow. The span
    // returned points into the parsed bytes, so it is valid only as long as they are.
    if (left() < n) return truncated();
    auto out = bytes_.subspan(at_, n);
    at_ += n;
    return out;
  }

  std::unexpected<LauncherError> truncated() const {
    return fail(LauncherError::other(fmt::format(msg::kLinkTruncated, at_)));
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

std::string decode_utf16le(std::span<const std::uint8_t> bytes) {
  std::string out;
  // The division drops an odd last byte.
  const std::size_t units = bytes.size() / 2;
  auto unit = [&](std::size_t i) -> char32_t { return bytes[2 * i] | (bytes[2 * i + 1] << 8); };
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t u = unit(i);
    // A high half followed by a low half makes one character: D83D DE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600, and the extra step skips the low half. A half without its partner
    // becomes U+FFFD below.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

// Bytes from 0x80 up mean different characters in different code pages, so each becomes U+FFFD and
// only ASCII text survives intact.
std::string decode_bytes(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::uint8_t b : bytes) {
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else {
      append_utf8(out, 0xFFFD);
    }
  }
  return out;
}

std::unexpected<LauncherError> not_a_link() {
  return fail(LauncherError::other(std::string(msg::kLinkBadHeader)));
}

// One StringData entry: a count of characters, then the characters.
Result<std::string> read_string(Cursor& in, bool unicode) {
  QHV_TRY_ASSIGN(const std::uint32_t count, in.u16());
  // The count is in characters: 5 takes 10 bytes of Unicode text but 5 otherwise.
  QHV_TRY_ASSIGN(auto chars, in.take(static_cast<std::size_t>(count) * (unicode ? 2 : 1)));
  return unicode ? decode_utf16le(chars) : decode_bytes(chars);
}

}  // namespace

Result<ShellLink> parse_shell_link(std::span<const std::uint8_t> bytes) {
  Cursor in(bytes);
  QHV_TRY_ASSIGN(const std::uint32_t header_size, in.u32());
  if (header_size != kHeaderSize) return not_a_link();
  QHV_TRY_ASSIGN(auto clsid, in.take(kLinkClsid.size()));
  if (!std::equal(clsid.begin(), clsid.end(), kLinkClsid.begin())) return not_a_link();
  // With the flags read, 4 + 16 + 4 = 24 bytes of the header are consumed, which leaves 76 - 24 =
  // 52 to skip.
  QHV_TRY_ASSIGN(const std::uint32_t flags, in.u32());
  // The rest of the fixed header: attributes, times, size, icon, show command, hot key.
  QHV_TRY(in.take(kHeaderSize - 24));

  if (flags & kHasLinkTargetIdList) {
    // Unlike the LinkInfo size below, this one does not count its own bytes, so it is taken whole.
    QHV_TRY_ASSIGN(const std::uint32_t size, in.u16());
    QHV_TRY(in.take(size));
  }
  if (flags & kHasLinkInfo) {
    // Kept for the error text, because reading the size moves the cursor on. A size below 4 has to
    // be refused before size - 4, which would wrap to a huge count.
    const std::size_t start = in.at();
    QHV_TRY_ASSIGN(const std::uint32_t size, in.u32());
    // The size counts its own four bytes.
    if (size < 4) {
      return fail(LauncherError::other(fmt::format(msg::kLinkBadInfoSize, size, start)));
    }
    QHV_TRY(in.take(size - 4));
  }

  const bool unicode = (flags & kIsUnicode) != 0;
  ShellLink link;
  // The name is read only to move past it. The strings come in a fixed order, and nothing after
  // the working folder is needed, so the parse ends there.
  if (flags & kHasName) QHV_TRY(read_string(in, unicode));
  if (flags & kHasRelativePath) {
    QHV_TRY_ASSIGN(link.relative_path, read_string(in, unicode));
  }
  if (flags & kHasWorkingDir) {
    QHV_TRY_ASSIGN(link.working_dir, read_string(in, unicode));
  }
  return link;
}

Result<ShellLink> read_shell_link(const std::filesystem::path& path) {
  QHV_TRY_ASSIGN(auto file, platform::File::open(path, platform::FileMode::ReadRegular));
  QHV_TRY_ASSIGN(const std::uint64_t size, file.size());
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (size > kMaxShellLinkBytes) {
    return fail(LauncherError::other(fmt::format(msg::kLinkTooLarge, size)));
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::size_t filled = 0;
  // One read may return fewer bytes than asked for, so reading goes on until the buffer is full or
  // the file ends.
  while (filled < bytes.size()) {
    auto rest = std::as_writable_bytes(std::span(bytes).subspan(filled));
    QHV_TRY_ASSIGN(const std::size_t n, file.read(rest));
    if (n == 0) break;  // shorter than it was a moment ago: parse what is there
    filled += n;
  }
  // Cuts off the unfilled zero bytes, so the cursor's end checks work with the length actually
  // read.
  bytes.resize(filled);
  return parse_shell_link(bytes);
}

}  // namespace qhv::detect
