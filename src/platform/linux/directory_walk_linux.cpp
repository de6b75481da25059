// The folder walk on Linux. A folder is listed whole when it is entered (the stream and its
// buffer closed again at once), and only its descriptor stays open while its contents are
// walked, for opening what lies below it relative to it. The walk keeps the current folder's
// path as one text and each level only its own name, so its memory grows with the listings
// along the current path, not with the square of the depth; the descriptors of levels far
// above the current one are closed, and opened again name by name when the walk climbs back
// to a level with entries left. An entry's type comes from the listing itself; only regular
// files (for their length) and entries the listing does not type are looked up, relative to
// their open folder, so a walk of a large tree costs one short lookup per file.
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

struct Entry {
  std::string name;
  unsigned char type = DT_UNKNOWN;
};

struct Level {
  std::string name;             // below its parent; empty for the starting folder
  std::size_t parent_size = 0;  // the length of the parent's path text
  Fd fd;                        // closed while the level is far above the current one
  std::vector<Entry> entries;   // its listing, in the system's order
  std::size_t next = 0;         // the first entry not yet reported
};

// Opens the folder `name` relative to `at`, as a folder only.
Result<Fd> open_folder(int at, const char* name, int extra_flags, const std::string& shown) {
  int fd;
  do {
    fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extra_flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(walk_error(shown, errno));
  return Fd(fd);
}

// The folder's entries but "." and "..", read through a second descriptor of it.
Result<std::vector<Entry>> list_folder(int fd, const std::string& shown) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return fail(walk_error(shown, errno));
  DIR* d = ::fdopendir(copy);
  if (d == nullptr) {
    const int code = errno;
    ::close(copy);
    return fail(walk_error(shown, code));
  }
  std::vector<Entry> out;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(d);
    if (entry == nullptr) break;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    out.push_back(Entry{entry->d_name, entry->d_type});
  }
  const int code = errno;
  ::closedir(d);
  if (code != 0) return fail(walk_error(shown, code));
  return out;
}

class LinuxDirectoryWalk final : public DirectoryWalk {
 public:
  explicit LinuxDirectoryWalk(fs::path root) : root_(std::move(root)) {}

  Result<std::optional<WalkItem>> next() override {
    if (done_) return std::optional<WalkItem>();
    if (!started_) return start();
    if (pending_) {
      std::string name = std::move(*pending_);
      pending_.reset();
      if (Status entered = enter(std::move(name)); !entered) return finish(std::move(entered).error());
    }
    while (!levels_.empty()) {
      Level& top = levels_.back();
      if (top.next == top.entries.size()) {
        if (Status left = leave(); !left) return finish(std::move(left).error());
        continue;
      }
      Entry& entry = top.entries[top.next++];
      WalkItem item{fs::path(joined(entry.name)), WalkItemKind::Other, std::nullopt};
      if (entry.type == DT_DIR) {
        item.kind = WalkItemKind::Folder;
      } else if (entry.type == DT_LNK) {
        item.kind = WalkItemKind::Link;
      } else if (entry.type == DT_REG || entry.type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(top.fd.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
          return finish(walk_error(item.path.native(), errno));
        }
        item.kind = kind_of_mode(st.st_mode);
        if (item.kind == WalkItemKind::File) item.size = static_cast<std::uint64_t>(st.st_size);
      }
      if (item.kind == WalkItemKind::Folder) {
        pending_ = std::move(entry.name);
      }
      // A reported name is needed no more (a folder's goes on in `pending_`).
      std::string().swap(entry.name);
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
    if (::stat(root_.c_str(), &st) != 0) return finish(walk_error(root_.native(), errno));
    if (!S_ISDIR(st.st_mode)) {
      done_ = true;
      WalkItem item{root_, kind_of_mode(st.st_mode), std::nullopt};
      if (item.kind == WalkItemKind::File) item.size = static_cast<std::uint64_t>(st.st_size);
      return std::optional(std::move(item));
    }
    path_ = root_.native();
    auto fd = open_folder(AT_FDCWD, root_.c_str(), 0, path_);
    if (!fd) return finish(std::move(fd).error());
    auto entries = list_folder(fd->get(), path_);
    if (!entries) return finish(std::move(entries).error());
    levels_.push_back(Level{{}, 0, std::move(*fd), std::move(*entries), 0});
    return std::optional(WalkItem{root_, WalkItemKind::Folder, std::nullopt});
  }

  // The current folder's path text joined with a name below it, as fs::path joins them.
  std::string joined(const std::string& name) const {
    std::string out;
    out.reserve(path_.size() + 1 + name.size());
    out = path_;
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
  }

  // Goes down into the top level's folder `name`. Folders below the start are opened
  // without following a link, so one swapped for a link after it was listed is an error
  // rather than a way out of the tree.
  Status enter(std::string name) {
    const std::string path = joined(name);
    QHV_TRY_ASSIGN(Fd fd, open_folder(levels_.back().fd.get(), name.c_str(), O_NOFOLLOW, path));
    QHV_TRY_ASSIGN(std::vector<Entry> entries, list_folder(fd.get(), path));
    const std::size_t parent_size = path_.size();
    path_ = path;
    levels_.push_back(Level{std::move(name), parent_size, std::move(fd), std::move(entries), 0});
    // The starting folder's stays open: every reopening starts from an open level.
    if (levels_.size() > kOpenLevels + 1) levels_[levels_.size() - kOpenLevels - 1].fd.reset();
    return {};
  }

  // Climbs back from a level walked to its end; the level it reaches gets its descriptor
  // back when entries of it are left.
  Status leave() {
    path_.resize(levels_.back().parent_size);
    levels_.pop_back();
    if (levels_.empty() || levels_.back().fd.is_open() || levels_.back().next == levels_.back().entries.size())
      return {};
    // From the nearest level still open, down by name, each step as `enter` takes it.
    std::size_t open = levels_.size() - 1;
    while (!levels_[open].fd.is_open()) --open;
    std::string path(path_.substr(0, levels_[open + 1].parent_size));
    int at = levels_[open].fd.get();
    Fd step;
    for (std::size_t i = open + 1; i < levels_.size(); ++i) {
      if (!path.empty() && path.back() != '/') path += '/';
      path += levels_[i].name;
      QHV_TRY_ASSIGN(Fd fd, open_folder(at, levels_[i].name.c_str(), O_NOFOLLOW, path));
      step = std::move(fd);
      at = step.get();
    }
    levels_.back().fd = std::move(step);
    return {};
  }

  Result<std::optional<WalkItem>> finish(LauncherError error) {
    done_ = true;
    levels_.clear();
    return fail(std::move(error));
  }

  fs::path root_;
  std::string path_;  // the current folder's path text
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
