// Files on Linux: descriptors opened close-on-exec, every call retried on EINTR.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/Files.h"
#include "platform/whole_file.h"

namespace qhv::platform {

namespace {

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

LauncherError last_error() { return LauncherError::io_errno(errno); }

// Makes a directory entry change (a create or a rename) durable.
void sync_directory(const std::filesystem::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

Result<File> File::open(const std::filesystem::path& path, FileMode mode) {
  const bool regular = mode == FileMode::ReadRegular;
  // O_NONBLOCK: the open never waits for a FIFO's writer or on a device; the type is checked
  // before anything is read.
  const int flags = mode == FileMode::WriteTruncate ? O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC
                    : regular                       ? O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC
                                                    : O_RDONLY | O_CLOEXEC;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(last_error());
  File file(fd);
  if (regular) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(last_error());
    if (S_ISDIR(st.st_mode)) return fail(LauncherError::io_errno(EISDIR));
    if (!S_ISREG(st.st_mode)) return fail(not_regular_file_error());
    // A regular file is read with plain blocking reads: of the flags F_SETFL changes, the
    // open set only O_NONBLOCK.
    if (::fcntl(fd, F_SETFL, 0) != 0) return fail(last_error());
  }
  // The whole file is read once from start to end; tell the kernel so it reads ahead.
  if (mode == FileMode::ReadSequential || regular) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return file;
}

Result<std::optional<File>> File::create_new(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == EEXIST) return std::optional<File>();
    return fail(last_error());
  }
  return std::optional<File>(File(fd));
}

Status File::close() {
  if (handle_ == kClosed) return {};
  // Linux releases the descriptor even when close fails: never retry it.
  const int rc = ::close(fd_of(std::exchange(handle_, kClosed)));
  if (rc != 0 && errno != EINTR) return fail(last_error());
  return {};
}

Result<std::size_t> File::read(std::span<std::byte> out) {
  for (;;) {
    const ssize_t n = ::read(fd_of(handle_), out.data(), out.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(last_error());
  }
}

Result<std::size_t> File::read_at(std::uint64_t offset, std::span<std::byte> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd_of(handle_), out.data() + done, out.size() - done,
                              static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_error());
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Status File::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_of(handle_), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_error());
    }
    if (n == 0) return fail(LauncherError::io_message("failed to write whole buffer"));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<std::size_t> copy_chunk(File& from, File& to, std::span<std::byte> buffer) {
  std::size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t n = ::copy_file_range(fd_of(from.handle_), nullptr, fd_of(to.handle_), nullptr,
                                        buffer.size() - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return got;
    if (errno == EINTR) continue;
    // Files the kernel cannot copy between (other file systems on older kernels, special
    // files, file systems without support) take the way through the buffer, positions and all.
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF) {
      QHV_TRY_ASSIGN(const std::size_t rest, copy_chunk_through(from, to, buffer.first(buffer.size() - got)));
      return got + rest;
    }
    return fail(last_error());
  }
  return got;
}

Status File::sync() {
  if (::fsync(fd_of(handle_)) != 0) return fail(last_error());
  return {};
}

Result<std::uint64_t> File::size() const {
  struct stat st {};
  if (::fstat(fd_of(handle_), &st) != 0) return fail(last_error());
  return static_cast<std::uint64_t>(st.st_size);
}

Status write_file_durably(const std::filesystem::path& path, std::string_view data) {
  QHV_TRY_ASSIGN(File file, File::open(path, FileMode::WriteTruncate));
  Status written = file.write_all(data);
  if (written) written = file.sync();
  if (written) written = file.close();
  // A torn file is worth nothing to anyone: do not leave it behind.
  if (!written) ::unlink(path.c_str());
  return written;
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  QHV_TRY(rename_file(from, to));
  sync_directory(to.parent_path());
  return {};
}

Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return fail(last_error());
  return {};
}

Status sync_folder(const std::filesystem::path& folder) {
  int fd;
  do {
    fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(last_error());
  const int rc = ::fsync(fd);
  const int saved = errno;
  ::close(fd);
  if (rc != 0) return fail(LauncherError::io_errno(saved));
  return {};
}

Result<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return fail(last_error());
  return std::filesystem::path(resolved.get());
}

}  // namespace qhv::platform
