// Files: the one door to the system's file calls for the rest of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"

namespace qhv::platform {

enum class FileMode : std::uint8_t {
  // An existing file, for reading.
  Read,
  // An existing file, read once from start to end: the system may read ahead.
  ReadSequential,
  // Created when missing, emptied when present, for writing.
  WriteTruncate,
  // An existing regular file that a person or another program may have put in place, read
  // once from start to end. Anything else (a folder, a FIFO, a socket, a device, or a link to
  // one) is refused, and the open never waits on it.
  ReadRegular,
};

// An open file. Every failure carries the system's reason.
class File {
 public:
  static Result<File> open(const std::filesystem::path& path, FileMode mode);
  // Creates `path` for writing when nothing is there yet; none, and nothing changed, when a
  // file or a link (even a dangling one) already is. (A folder there may give either.)
  static Result<std::optional<File>> create_new(const std::filesystem::path& path);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Reads up to out.size() bytes from the current position; 0 only at the end of the file.
  Result<std::size_t> read(std::span<std::byte> out);
  // Reads up to out.size() bytes at `offset`, fewer only at the end of the file. Does not
  // move the current position, so readers of one thread may share the file.
  Result<std::size_t> read_at(std::uint64_t offset, std::span<std::byte> out) const;
  // Writes all of `bytes` at the current position.
  Status write_all(std::string_view bytes);
  // Forces what was written to the device.
  Status sync();
  // The file's length now.
  Result<std::uint64_t> size() const;
  // Closes the file early; a failure of the close is reported (a later close does nothing).
  Status close();

 private:
  friend Result<std::size_t> copy_chunk(File& from, File& to, std::span<std::byte> buffer);
  explicit File(std::intptr_t handle) : handle_(handle) {}
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;  // the system's descriptor or handle
};

// Copies the next chunk of `from`, from its current position, to the current position of
// `to`: buffer.size() bytes, fewer only at the end of `from`. Answers the chunk's size, 0 at
// the end. Where the system can copy between the two files itself (Linux, within the kernel)
// the bytes do not pass through this process; elsewhere they go through `buffer`.
Result<std::size_t> copy_chunk(File& from, File& to, std::span<std::byte> buffer);

// The one reader for a file that a person, a server or another program may have put in
// place: a regular file only (as FileMode::ReadRegular), at most `cap` bytes. The size
// is checked before any memory is taken for the content, and no more than cap + 1 bytes are
// ever read, so a file that grows while it is read is refused too. A file larger than the
// cap fails with the system's "file too large" error (is_file_too_large tells it apart).
Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t cap);
bool is_file_too_large(const LauncherError& error);

// Creates or truncates `path`, writes `data` and forces it to the disk before returning, so
// that a rename that follows never exposes an empty or torn file after a crash. When the
// write fails, the partly written file is removed.
Status write_file_durably(const std::filesystem::path& path, std::string_view data);

// Renames `from` over `to`, replacing an existing file, and makes the rename itself durable.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The two halves of replace_file, for callers that rename many files in few folders: the
// rename alone, and then once per folder the step that makes its renames durable (nothing
// where the system's rename is durable by itself).
Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to);
Status sync_folder(const std::filesystem::path& folder);

// The absolute form of an existing path with every link resolved. Windows writes it
// without the "\\?\" prefix wherever the path can do without it.
Result<std::filesystem::path> canonical_path(const std::filesystem::path& path);

}  // namespace qhv::platform
