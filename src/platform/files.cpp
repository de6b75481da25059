// The parts of File that are the same on every system.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include "platform/Files.h"
#include "platform/whole_file.h"

namespace qhv::platform {

namespace {

// How much a file that turns out longer than its size said may grow the buffer at a time.
constexpr std::size_t kGrowth = 64 * 1024;

}  // namespace

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)close();  // nobody to tell here; callers that care close() first and check
    handle_ = std::exchange(other.handle_, kClosed);
  }
  return *this;
}

File::~File() { (void)close(); }  // as above: a checked close comes before

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  return read_regular_file(path, std::numeric_limits<std::size_t>::max());
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t cap) {
  QHV_TRY_ASSIGN(File file, File::open(path, FileMode::ReadRegular));
  QHV_TRY_ASSIGN(const std::uint64_t size, file.size());
  if (size > cap) return fail(file_too_large_error());
  // One byte past the cap is enough to see a file that grew since its size was taken.
  const std::size_t most = cap == std::numeric_limits<std::size_t>::max() ? cap : cap + 1;
  std::string out(static_cast<std::size_t>(size) + (size < most ? 1 : 0), '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      if (got >= most) break;
      out.resize(got + std::min(most - got, kGrowth));
    }
    QHV_TRY_ASSIGN(const std::size_t n, file.read(std::as_writable_bytes(std::span(out).subspan(got))));
    if (n == 0) break;
    got += n;
  }
  if (got > cap) return fail(file_too_large_error());
  out.resize(got);
  return out;
}

bool is_file_too_large(const LauncherError& error) {
  return error.kind() == ErrorKind::Io && error.os_condition() == std::errc::file_too_large;
}

LauncherError file_too_large_error() { return LauncherError::io_errno(EFBIG); }

LauncherError not_regular_file_error() { return LauncherError::io_message(std::string(kNotRegularFile)); }

Result<std::size_t> copy_chunk_through(File& from, File& to, std::span<std::byte> buffer) {
  std::size_t got = 0;
  while (got < buffer.size()) {
    QHV_TRY_ASSIGN(const std::size_t n, from.read(buffer.subspan(got)));
    if (n == 0) break;
    got += n;
  }
  QHV_TRY(to.write_all(std::string_view(reinterpret_cast<const char*>(buffer.data()), got)));
  return got;
}

}  // namespace qhv::platform
