#include "platform/DirectoryWalk.h"

#include <system_error>
#include <utility>

namespace qhv::platform {

namespace fs = std::filesystem;

namespace {

LauncherError walk_error(const fs::path& path, std::error_code ec) {
  return LauncherError::io_message(path.string() + ": " + LauncherError::io(ec).text());
}

WalkItemKind kind_of(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory: return WalkItemKind::Folder;
    case fs::file_type::regular: return WalkItemKind::File;
    case fs::file_type::symlink: return WalkItemKind::Link;
    default: return WalkItemKind::Other;
  }
}

class LinuxDirectoryWalk final : public DirectoryWalk {
 public:
  explicit LinuxDirectoryWalk(fs::path root) : root_(std::move(root)) {}

  Result<std::optional<WalkItem>> next() override {
    if (done_) return std::optional<WalkItem>();
    std::error_code ec;
    if (!started_) {
      started_ = true;
      // The starting folder is followed when it is a link.
      const fs::file_status st = fs::status(root_, ec);
      if (ec) return finish(walk_error(root_, ec));
      if (st.type() != fs::file_type::directory) {
        done_ = true;
        return std::optional<WalkItem>(WalkItem{root_, kind_of(st.type())});
      }
      it_ = fs::recursive_directory_iterator(root_, fs::directory_options::none, ec);
      if (ec) return finish(walk_error(root_, ec));
      return std::optional<WalkItem>(WalkItem{root_, WalkItemKind::Folder});
    }
    if (advance_) {
      const fs::path before = it_->path();
      it_.increment(ec);
      if (ec) return finish(walk_error(before, ec));
    }
    if (it_ == fs::recursive_directory_iterator()) {
      done_ = true;
      return std::optional<WalkItem>();
    }
    advance_ = true;
    const fs::file_status st = it_->symlink_status(ec);
    if (ec) return finish(walk_error(it_->path(), ec));
    return std::optional<WalkItem>(WalkItem{it_->path(), kind_of(st.type())});
  }

 private:
  Result<std::optional<WalkItem>> finish(LauncherError error) {
    done_ = true;
    return fail(std::move(error));
  }

  fs::path root_;
  fs::recursive_directory_iterator it_;
  bool started_ = false;
  bool advance_ = false;
  bool done_ = false;
};

}  // namespace

std::unique_ptr<DirectoryWalk> walk_directory(const fs::path& root) {
  return std::make_unique<LinuxDirectoryWalk>(root);
}

}  // namespace qhv::platform
