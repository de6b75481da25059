// Whole-file operations on Linux. Read-only is the owner's write bit, for every user: root
// could write such a file anyway, but the launcher treats it as the player's "keep out".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/FileSystem.h"
#include "platform/Files.h"
#include "platform/whole_file.h"

namespace qhv::platform {

namespace {

namespace fs = std::filesystem;

LauncherError last_error() { return LauncherError::io_errno(errno); }

// Flushes the folder itself, since syncing a file does not make its new, changed or removed name
// durable. Best effort: by then the change has been made, so a failure here is not reported. An
// empty path, as parent_path() gives for a bare file name, means the current folder.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

Status write_new_file(const fs::path& path, std::string_view bytes) {
  int fd;
  do {
    // O_EXCL makes an existing entry at the path, even a dangling link, an EEXIST error, so
    // nothing is overwritten.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(last_error());
  Status written = [&]() -> Status {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(last_error());
      }
      // One write may take only part of the bytes; the loop goes on with the rest.
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(fd) != 0) return fail(last_error());
    return {};
  }();
  // A failing close counts only when all went well before, so the first error is the one reported.
  if (::close(fd) != 0 && written) written = fail(last_error());
  if (!written) {
    // A full disk leaves part of the file: the caller gets no file rather than a torn one.
    ::unlink(path.c_str());
    return written;
  }
  sync_folder(path.parent_path());
  return {};
}

class SystemFileSystem final : public FileSystem {
 public:
  Result<std::optional<EntryAttributes>> attributes(const fs::path& path, Links links) const override {
    struct stat st {};
    const int rc = links == Links::Follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) {
      // ENOTDIR arises when a parent in the path is a file, as in "a.txt/b": nothing can exist
      // there, so it reads as missing too. A dangling link is also missing under Links::Follow.
      if (errno == ENOENT || errno == ENOTDIR) return std::optional<EntryAttributes>{};
      return fail(last_error());
    }
    EntryAttributes out;
    if (S_ISREG(st.st_mode)) {
      out.type = EntryType::File;
    } else if (S_ISDIR(st.st_mode)) {
      out.type = EntryType::Folder;
    } else if (S_ISLNK(st.st_mode)) {
      out.type = EntryType::Link;
    } else {
      out.type = EntryType::Other;
    }
    out.read_only = (st.st_mode & S_IWUSR) == 0;
    return std::optional<EntryAttributes>(out);
  }

  Result<std::string> read_all(const fs::path& path, std::size_t cap) const override {
    return read_regular_file(path, cap);
  }

  Status write_new(const fs::path& path, std::string_view bytes) const override {
    return write_new_file(path, bytes);
  }

  Status keep_copy(const fs::path& original, const fs::path& copy) const override {
    // Both names then share one file: replacing the original by rename leaves the copy's bytes
    // alone, but writing into it in place would change both. An existing copy gives EEXIST, which
    // is not among the fallback codes below, so it is kept and the call fails.
    if (::link(original.c_str(), copy.c_str()) == 0) {
      sync_folder(copy.parent_path());
      return {};
    }
    // No hard links on this volume: a durable copy keeps the original just as well.
    if (errno != EPERM && errno != EXDEV && errno != EMLINK && errno != ENOTSUP && errno != EOPNOTSUPP)
      return fail(last_error());
    QHV_TRY_ASSIGN(std::string bytes, read_whole_file(original));
    return write_new_file(copy, bytes);
  }

  Status replace(const fs::path& from, const fs::path& to) const override {
    // The rename swaps the target in one step, so a reader sees the old file or the new one. It
    // cannot cross volumes.
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(last_error());
    sync_folder(to.parent_path());
    return {};
  }

  Status remove(const fs::path& path) const override {
    std::error_code ec;
    // A missing path sets no error, so removing it succeeds; a folder that still has entries
    // fails.
    fs::remove(path, ec);
    if (ec) return fail(LauncherError::io(ec));
    sync_folder(path.parent_path());
    return {};
  }

  Status remove_tree(const fs::path& path) const override {
    // remove_all removes links themselves, never what they point to.
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) return fail(LauncherError::io(ec));
    return {};
  }

  Status create_folders(const fs::path& path) const override {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return fail(LauncherError::io(ec));
    return {};
  }

  Result<fs::path> canonical(const fs::path& path) const override {
    std::error_code ec;
    fs::path out = fs::canonical(path, ec);
    if (ec) return fail(LauncherError::io(ec));
    return out;
  }

  Result<std::vector<fs::path>> list(const fs::path& folder) const override {
    std::error_code ec;
    std::vector<fs::path> out;
    fs::directory_iterator it(folder, ec);
    if (ec) return fail(LauncherError::io(ec));
    // A failed increment sets ec and turns the iterator into the end one, which ends the loop
    // before its body runs; the check after the loop is what reports it.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      out.push_back(it->path());
    }
    if (ec) return fail(LauncherError::io(ec));
    return out;
  }
};

}  // namespace

std::shared_ptr<const FileSystem> make_system_file_system() {
  // The object holds no state, so all callers can share it.
  static const auto instance = std::make_shared<const SystemFileSystem>();
  return instance;
}

}  // namespace qhv::platform
