// Errors of the zip reader.
//
// Every failure has its own kind so that callers decide what to tell the user from the
// kind, never from the text: a missing end record is worded differently from a damaged
// entry, and an archive that ends early is not the same as a disk that failed.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/error.h"

namespace qhv::zip {

enum class ZipErrorKind : std::uint8_t {
  Io,                  // reading the file failed; to_io_error() holds the system's reason
  Truncated,           // the data ended inside a record or inside an entry's data
  NoEndRecord,         // no end-of-central-directory record, or the directory it names is absent
  SplitArchive,        // the end record names more than one disk
  Malformed,           // a header or record that does not parse
  Encrypted,           // the entry is encrypted
  UnsupportedMethod,   // a compression method this reader does not decode
  DataDescriptor,      // streaming: the sizes are kept only in a descriptor behind the data
  CorruptData,         // the compressed data does not decode
  CrcMismatch,         // the data decoded but its CRC-32 differs from the recorded one
  SizeMismatch,        // the data decodes to more or fewer bytes than the entry declares
  NoSuchEntry,         // an index beyond the central directory
  UnsafePath,          // an entry name that would leave the extraction folder
};

// A short stable name per kind ("truncated", "crc_mismatch", ...), for logs and tests.
std::string_view zip_error_kind_name(ZipErrorKind kind);

class ZipError {
 public:
  ZipError(ZipErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  static ZipError io(std::error_code ec, std::string_view what);
  // A failure of the platform's file calls, which already carries the system's reason.
  static ZipError io(LauncherError cause, std::string_view what);

  ZipErrorKind kind() const { return kind_; }
  // A readable English sentence. Only NoEndRecord messages mention the end record or the
  // central directory, so that a caller that looks at the text alone still tells a missing
  // end record from every other failure.
  const std::string& message() const { return message_; }
  std::error_code os_error() const { return os_error_; }

  // The error as an I/O failure of the launcher: the system's code when there is one,
  // otherwise the message.
  LauncherError to_io_error() const;

  bool operator==(const ZipError&) const = default;

 private:
  ZipErrorKind kind_;
  std::string message_;
  std::error_code os_error_;
  std::optional<LauncherError> cause_;
};

template <class T>
using ZipResult = std::expected<T, ZipError>;

inline std::unexpected<ZipError> zip_fail(ZipErrorKind kind, std::string message) {
  return std::unexpected(ZipError(kind, std::move(message)));
}

}  // namespace qhv::zip

// QHV_TRY and QHV_TRY_ASSIGN of core/error.h work for ZipResult too: they only pass the
// error value on.
