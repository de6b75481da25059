// File access of the zip reader, through the platform's files.
#include "zip/byte_source.h"

namespace qhv::zip {

namespace {

// Both sources open through here, so either reports a failed open with the same message.
ZipResult<platform::File> open_read_only(const std::filesystem::path& path) {
  auto file = platform::File::open(path, platform::FileMode::Read);
  if (!file) return std::unexpected(ZipError::io(std::move(file).error(), "cannot open the archive"));
  return std::move(*file);
}

// The platform's files work on std::byte; the view covers the caller's memory, nothing is copied.
std::span<std::byte> as_bytes(std::span<std::uint8_t> out) { return std::as_writable_bytes(out); }

}  // namespace

ZipResult<std::shared_ptr<RandomAccessFile>> RandomAccessFile::open(
    const std::filesystem::path& path) {
  QHV_TRY_ASSIGN(platform::File file, open_read_only(path));
  auto size = file.size();
  // A failed size query fails the whole open here, unlike in FileSource::open, which carries on
  // with 0.
  if (!size) return std::unexpected(ZipError::io(std::move(size).error(), "cannot read the archive's metadata"));
  return std::shared_ptr<RandomAccessFile>(new RandomAccessFile(std::move(file), *size));
}

// Passes on the count file_.read_at reports without looping to fill out, so callers must go by the
// count and not by out.size().
ZipResult<std::size_t> RandomAccessFile::read_at(std::uint64_t offset,
                                                 std::span<std::uint8_t> out) const {
  auto n = file_.read_at(offset, as_bytes(out));
  if (!n) return std::unexpected(ZipError::io(std::move(n).error(), "cannot read the archive"));
  return *n;
}

ZipResult<std::unique_ptr<FileSource>> FileSource::open(const std::filesystem::path& path) {
  QHV_TRY_ASSIGN(platform::File file, open_read_only(path));
  // A size that cannot be read only costs the progress figures.
  const std::uint64_t size = file.size().value_or(0);
  // A size of 0 can thus mean an empty file or an unknown size.
  return std::unique_ptr<FileSource>(new FileSource(std::move(file), size));
}

// One read per call, with the count handed back unchanged as in read_at.
ZipResult<std::size_t> FileSource::read(std::span<std::uint8_t> out) {
  auto n = file_.read(as_bytes(out));
  if (!n) return std::unexpected(ZipError::io(std::move(n).error(), "cannot read the archive"));
  return *n;
}

}  // namespace qhv::zip
