/*
 * Gives error kinds their log names and carries system failures through ZipError. Each io() form
 * stores its cause beside the message, and to_io_error() later hands that cause back, so the
 * system's reason survives the trip.
 */
#include "zip/zip_error.h"

#include <fmt/format.h>

namespace qhv::zip {

std::string_view zip_error_kind_name(ZipErrorKind kind) {
  switch (kind) {
    case ZipErrorKind::Io: return "io";
    case ZipErrorKind::Truncated: return "truncated";
    case ZipErrorKind::NoEndRecord: return "no_end_record";
    case ZipErrorKind::SplitArchive: return "split_archive";
    case ZipErrorKind::Malformed: return "malformed";
    case ZipErrorKind::Encrypted: return "encrypted";
    case ZipErrorKind::UnsupportedMethod: return "unsupported_method";
    case ZipErrorKind::DataDescriptor: return "data_descriptor";
    case ZipErrorKind::CorruptData: return "corrupt_data";
    case ZipErrorKind::CrcMismatch: return "crc_mismatch";
    case ZipErrorKind::SizeMismatch: return "size_mismatch";
    case ZipErrorKind::NoSuchEntry: return "no_such_entry";
    case ZipErrorKind::UnsafePath: return "unsafe_path";
  }
  // Reached only by a value outside the enumerators. Without a default label, compilers can warn
  // about a kind that has no name here.
  return "unknown";
}

ZipError ZipError::io(std::error_code ec, std::string_view what) {
  ZipError e(ZipErrorKind::Io, fmt::format("{}: {}", what, ec.message()));
  e.os_error_ = ec;
  return e;
}

ZipError ZipError::io(LauncherError cause, std::string_view what) {
  // The text is taken from the cause before the move below empties it.
  ZipError e(ZipErrorKind::Io, fmt::format("{}: {}", what, cause.text()));
  e.cause_ = std::move(cause);
  return e;
}

LauncherError ZipError::to_io_error() const {
  // The most detailed source wins: the stored LauncherError, then a non-zero system code, then the
  // bare message.
  if (cause_) return *cause_;
  if (os_error_) return LauncherError::io(os_error_);
  return LauncherError::io_message(message_);
}

}  // namespace qhv::zip
