// File access of the zip reader. This is the one file of the reader that talks to the
// operating system; a port to another system replaces it alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "zip/byte_source.h"

namespace qhv::zip {

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

ZipResult<int> open_read_only(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(ZipError::io(last_error(), "cannot open the archive"));
  return fd;
}

std::uint64_t file_size(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

ZipResult<std::shared_ptr<RandomAccessFile>> RandomAccessFile::open(
    const std::filesystem::path& path) {
  QHV_TRY_ASSIGN(int fd, open_read_only(path));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    auto e = ZipError::io(last_error(), "cannot read the archive's metadata");
    ::close(fd);
    return std::unexpected(e);
  }
  return std::shared_ptr<RandomAccessFile>(
      new RandomAccessFile(fd, static_cast<std::uint64_t>(st.st_size)));
}

RandomAccessFile::~RandomAccessFile() { ::close(fd_); }

ZipResult<std::size_t> RandomAccessFile::read_at(std::uint64_t offset,
                                                 std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::pread(fd_, out.data() + done, out.size() - done,
                        static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ZipError::io(last_error(), "cannot read the archive"));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

ZipResult<std::unique_ptr<FileSource>> FileSource::open(const std::filesystem::path& path) {
  QHV_TRY_ASSIGN(int fd, open_read_only(path));
  return std::unique_ptr<FileSource>(new FileSource(fd, file_size(fd)));
}

FileSource::~FileSource() { ::close(fd_); }

ZipResult<std::size_t> FileSource::read(std::span<std::uint8_t> out) {
  for (;;) {
    ssize_t n = ::read(fd_, out.data(), out.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(ZipError::io(last_error(), "cannot read the archive"));
  }
}

}  // namespace qhv::zip
