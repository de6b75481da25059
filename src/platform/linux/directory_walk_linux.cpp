// The folder walk on Linux: one open directory stream per level. An entry's type comes from
// the listing itself; only regular files (for their length) and entries the listing does not
// type are looked up, relative to their open folder, so a walk of a large tree costs one
// short lookup per file.
#include "platform/DirectoryWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qhv::platform {

namespace fs = std::filesystem;

namespace {

LauncherError walk_error(const fs::path& path, int errno_value) {
  return LauncherError::io_message(path.string() + ": " + LauncherError::io_errno(errno_value).text());
}

WalkItemKind kind_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return WalkItemKind::Folder;
  if (S_ISREG(mode)) return WalkItemKind::File;
  if (S_ISLNK(mode)) return WalkItemKind::Link;
  return WalkItemKind::Other;
}

class DirStream {
 public:
  explicit DirStream(DIR* d) : d_(d) {}
  DirStream(DirStream&& other) noexcept : d_(std::exchange(other.d_, nullptr)) {}
  DirStream& operator=(DirStream&&) = delete;
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;
  ~DirStream() {
    if (d_ != nullptr) ::closedir(d_);
  }
  DIR* get() const { return d_; }

 private:
  DIR* d_;
};

struct Level {
  fs::path folder;
  DirStream stream;
};

class LinuxDirectoryWalk final : public DirectoryWalk {
 public:
  explicit LinuxDirectoryWalk(fs::path root) : root_(std::move(root)) {}

  Result<std::optional<WalkItem>> next() override {
    if (done_) return std::optional<WalkItem>();
    if (!started_) return start();
    if (pending_) {
      std::string name = std::move(*pending_);
      pending_.reset();
      const Level& parent = levels_.back();
      if (auto opened = open(parent.folder / name, ::dirfd(parent.stream.get()), name.c_str(), O_NOFOLLOW); !opened) {
        return finish(std::move(opened).error());
      }
    }
    while (!levels_.empty()) {
      Level& top = levels_.back();
      errno = 0;
      const dirent* entry = ::readdir(top.stream.get());
      if (entry == nullptr) {
        if (errno != 0) return finish(walk_error(top.folder, errno));
        levels_.pop_back();
        continue;
      }
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      WalkItem item{top.folder / name, WalkItemKind::Other, std::nullopt};
      if (entry->d_type == DT_DIR) {
        item.kind = WalkItemKind::Folder;
      } else if (entry->d_type == DT_LNK) {
        item.kind = WalkItemKind::Link;
      } else if (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(::dirfd(top.stream.get()), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          return finish(walk_error(item.path, errno));
        }
        item.kind = kind_of_mode(st.st_mode);
        if (item.kind == WalkItemKind::File) item.size = static_cast<std::uint64_t>(st.st_size);
      }
      if (item.kind == WalkItemKind::Folder) pending_ = std::string(name);
      return std::optional(std::move(item));
    }
    done_ = true;
    return std::optional<WalkItem>();
  }

 private:
  Result<std::optional<WalkItem>> start() {
    started_ = true;
    // The starting folder is followed when it is a link.
    struct stat st {};
    if (::stat(root_.c_str(), &st) != 0) return finish(walk_error(root_, errno));
    if (!S_ISDIR(st.st_mode)) {
      done_ = true;
      WalkItem item{root_, kind_of_mode(st.st_mode), std::nullopt};
      if (item.kind == WalkItemKind::File) item.size = static_cast<std::uint64_t>(st.st_size);
      return std::optional(std::move(item));
    }
    if (auto opened = open(root_, AT_FDCWD, root_.c_str(), 0); !opened) return finish(std::move(opened).error());
    return std::optional(WalkItem{root_, WalkItemKind::Folder, std::nullopt});
  }

  // Starts listing `folder`, opened as `name` relative to `at`. Folders below the start are
  // opened without following a link, so one swapped for a link after it was listed is an
  // error rather than a way out of the tree.
  Status open(fs::path folder, int at, const char* name, int extra_flags) {
    int fd;
    do {
      fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extra_flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(walk_error(folder, errno));
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
      const int code = errno;
      ::close(fd);
      return fail(walk_error(folder, code));
    }
    levels_.push_back(Level{std::move(folder), DirStream(d)});
    return {};
  }

  Result<std::optional<WalkItem>> finish(LauncherError error) {
    done_ = true;
    levels_.clear();
    return fail(std::move(error));
  }

  fs::path root_;
  std::vector<Level> levels_;
  std::optional<std::string> pending_;  // a folder of the top level reported, to be listed on the next call
  bool started_ = false;
  bool done_ = false;
};

}  // namespace

std::unique_ptr<DirectoryWalk> walk_directory(const fs::path& root) {
  return std::make_unique<LinuxDirectoryWalk>(root);
}

}  // namespace qhv::platform
