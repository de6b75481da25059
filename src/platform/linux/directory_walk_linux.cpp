// The folder walk on Linux: one open directory stream per level. An entry's type comes from
// the listing itself; only regular files (for their length) and entries the listing does not
// type are looked up, relative to their open folder, so a walk of a large tree costs one
// short lookup per file.
#include "platform/DirectoryWalk.h"
#include "platform/walk_order.h"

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

class LinuxDirectoryWalk final : public WalkOrder<Level> {
 public:
  using WalkOrder::WalkOrder;

 private:
  Result<WalkItem> start() override {
    // The starting folder is followed when it is a link.
    struct stat st {};
    if (::stat(root().c_str(), &st) != 0) return fail(walk_error(root(), errno));
    if (!S_ISDIR(st.st_mode)) {
      WalkItem item{root(), kind_of_mode(st.st_mode), std::nullopt};
      if (item.kind == WalkItemKind::File) item.size = static_cast<std::uint64_t>(st.st_size);
      return item;
    }
    QHV_TRY(open(root(), AT_FDCWD, root().c_str(), 0));
    return WalkItem{root(), WalkItemKind::Folder, std::nullopt};
  }

  // A folder below the start is opened relative to its open parent, without following a
  // link, so one swapped for a link after it was listed is an error rather than a way out
  // of the tree.
  Status open_below(const fs::path& folder) override {
    const std::string name = folder.filename().string();
    return open(folder, ::dirfd(levels().back().stream.get()), name.c_str(), O_NOFOLLOW);
  }

  Result<std::optional<WalkItem>> read_entry(Level& top) override {
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(top.stream.get());
      if (entry == nullptr) {
        if (errno != 0) return fail(walk_error(top.folder, errno));
        return std::optional<WalkItem>();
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
          return fail(walk_error(item.path, errno));
        }
        item.kind = kind_of_mode(st.st_mode);
        if (item.kind == WalkItemKind::File) item.size = static_cast<std::uint64_t>(st.st_size);
      }
      return std::optional(std::move(item));
    }
  }

  // Starts listing `folder`, opened as `name` relative to `at`.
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
    levels().push_back(Level{std::move(folder), DirStream(d)});
    return {};
  }
};

}  // namespace

std::unique_ptr<DirectoryWalk> walk_directory(const fs::path& root) {
  return std::make_unique<LinuxDirectoryWalk>(root);
}

}  // namespace qhv::platform
