// The folder walk on Linux (its order and path text: tree_walk.h). A folder is listed whole
// when it is entered (the stream and its buffer closed again at once), and only its
// descriptor stays open while its contents are walked, for opening what lies below it
// relative to it. The descriptors of levels far above the current one are closed, and
// opened again name by name when the walk climbs back to a level with entries left. An
// entry's type comes from the listing itself; only regular files (for their length) and
// entries the listing does not type are looked up, relative to their open folder, so a walk
// of a large tree costs one short lookup per file.
#include "platform/DirectoryWalk.h"
#include "platform/tree_walk.h"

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

// Descriptors kept open along the current path, besides the starting folder's.
constexpr std::size_t kOpenLevels = 64;

LauncherError walk_error(const std::string& path, int errno_value) {
  return LauncherError::io_message(path + ": " + LauncherError::io_errno(errno_value).text());
}

WalkItemKind kind_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return WalkItemKind::Folder;
  if (S_ISREG(mode)) return WalkItemKind::File;
  if (S_ISLNK(mode)) return WalkItemKind::Link;
  return WalkItemKind::Other;
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Opens the folder `name` relative to `at`, as a folder only.
Result<Fd> open_folder_at(int at, const char* name, int extra_flags, const std::string& shown) {
  int fd;
  do {
    fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extra_flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(walk_error(shown, errno));
  return Fd(fd);
}

// What the listing says of an entry; regular files are looked up for their length.
FolderEntry entry_of(const dirent& entry) {
  FolderEntry out{entry.d_name, WalkItemKind::Other, false, 0};
  if (entry.d_type == DT_DIR) {
    out.kind = WalkItemKind::Folder;
  } else if (entry.d_type == DT_LNK) {
    out.kind = WalkItemKind::Link;
  } else if (entry.d_type == DT_REG || entry.d_type == DT_UNKNOWN) {
    out.look_up = true;
  }
  return out;
}

// The folder's entries but "." and "..", read through a second descriptor of it.
Result<std::vector<FolderEntry>> list_folder(int fd, const std::string& shown) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return fail(walk_error(shown, errno));
  DIR* d = ::fdopendir(copy);
  if (d == nullptr) {
    const int code = errno;
    ::close(copy);
    return fail(walk_error(shown, code));
  }
  std::vector<FolderEntry> out;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(d);
    if (entry == nullptr) break;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    out.push_back(entry_of(*entry));
  }
  const int code = errno;
  ::closedir(d);
  if (code != 0) return fail(walk_error(shown, code));
  return out;
}

// Besides the shared levels, the descriptor of each level's folder (closed while the level
// is far above the current one).
class LinuxDirectoryWalk final : public TreeWalk {
 public:
  explicit LinuxDirectoryWalk(fs::path root) : TreeWalk(std::move(root)) {}

 private:
  Result<Start> open_start() override {
    // The starting folder is followed when it is a link.
    struct stat st {};
    if (::stat(root().c_str(), &st) != 0) return fail(walk_error(root().native(), errno));
    if (!S_ISDIR(st.st_mode)) {
      WalkItem item{root(), kind_of_mode(st.st_mode), std::nullopt};
      if (item.kind == WalkItemKind::File) item.size = static_cast<std::uint64_t>(st.st_size);
      return Start(std::move(item));
    }
    QHV_TRY_ASSIGN(Fd fd, open_folder_at(AT_FDCWD, root().c_str(), 0, root().native()));
    QHV_TRY_ASSIGN(std::vector<FolderEntry> entries, list_folder(fd.get(), root().native()));
    fds_.push_back(std::move(fd));
    return Start(std::move(entries));
  }

  // Folders below the start are opened without following a link, so one swapped for a link
  // after it was listed is an error rather than a way out of the tree.
  Result<std::vector<FolderEntry>> open_folder(const std::string& name, const std::string& path) override {
    QHV_TRY_ASSIGN(Fd fd, open_folder_at(fds_.back().get(), name.c_str(), O_NOFOLLOW, path));
    QHV_TRY_ASSIGN(std::vector<FolderEntry> entries, list_folder(fd.get(), path));
    fds_.push_back(std::move(fd));
    // The starting folder's stays open: every reopening starts from an open level.
    if (fds_.size() > kOpenLevels + 1) fds_[fds_.size() - kOpenLevels - 1].reset();
    return entries;
  }

  // The level the walk reached gets its descriptor back when entries of it are left.
  Status left_level() override {
    fds_.pop_back();
    const std::vector<FolderLevel>& levels = this->levels();
    if (levels.empty() || fds_.back().is_open() || levels.back().next == levels.back().entries.size())
      return {};
    // From the nearest level still open, down by name, each step as `open_folder` takes it.
    std::size_t open = levels.size() - 1;
    while (!fds_[open].is_open()) --open;
    std::string path(this->path().substr(0, levels[open + 1].parent_size));
    int at = fds_[open].get();
    Fd step;
    for (std::size_t i = open + 1; i < levels.size(); ++i) {
      if (!path.empty() && path.back() != '/') path += '/';
      path += levels[i].name;
      QHV_TRY_ASSIGN(Fd fd, open_folder_at(at, levels[i].name.c_str(), O_NOFOLLOW, path));
      step = std::move(fd);
      at = step.get();
    }
    fds_.back() = std::move(step);
    return {};
  }

  Status look_up(FolderEntry& entry, const std::string& path) override {
    struct stat st {};
    if (::fstatat(fds_.back().get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return fail(walk_error(path, errno));
    }
    entry.kind = kind_of_mode(st.st_mode);
    if (entry.kind == WalkItemKind::File) entry.size = static_cast<std::uint64_t>(st.st_size);
    return {};
  }

  void release() override { fds_.clear(); }

  std::vector<Fd> fds_;  // one per level
};

}  // namespace

std::unique_ptr<DirectoryWalk> walk_directory(const fs::path& root) {
  return std::make_unique<LinuxDirectoryWalk>(root);
}

}  // namespace qhv::platform
