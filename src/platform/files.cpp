// The parts of File that are the same on every system.
#include <string>
#include <utility>

#include "platform/Files.h"
#include "platform/whole_file.h"

namespace qhv::platform {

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
  QHV_TRY_ASSIGN(File file, File::open(path, FileMode::ReadSequential));
  std::string out;
  char buffer[16384];
  for (;;) {
    QHV_TRY_ASSIGN(std::size_t n, file.read(std::as_writable_bytes(std::span(buffer))));
    if (n == 0) break;
    out.append(buffer, n);
  }
  return out;
}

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
