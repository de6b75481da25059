// The folder walk on Windows: FindFirstFileExW per folder, one open search per level. Any
// folder that is a reparse point (junction, symbolic link, mount point) is reported as a
// link and never entered; a file is a link only for the symbolic-link tag, since other
// reparse points on files (cloud placeholders, deduplicated files) are the files they
// stand for.
#include "platform/DirectoryWalk.h"
#include "platform/walk_order.h"

#include "platform/windows/text_windows.h"

#include <utility>
#include <vector>

namespace qhv::platform {

namespace fs = std::filesystem;

namespace {

LauncherError walk_error(const fs::path& path, DWORD code) {
  return LauncherError::io_message(win::path_text(path) + ": " + win::win32_error(code).text());
}

WalkItemKind kind_of(const WIN32_FIND_DATAW& data) {
  const DWORD attributes = data.dwFileAttributes;
  const bool reparse = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return reparse ? WalkItemKind::Link : WalkItemKind::Folder;
  if (reparse && data.dwReserved0 == IO_REPARSE_TAG_SYMLINK) return WalkItemKind::Link;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return WalkItemKind::Other;
  return WalkItemKind::File;
}

class FindHandle {
 public:
  explicit FindHandle(HANDLE h) : h_(h) {}
  FindHandle(FindHandle&& other) noexcept : h_(std::exchange(other.h_, INVALID_HANDLE_VALUE)) {}
  FindHandle& operator=(FindHandle&&) = delete;
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  ~FindHandle() {
    if (h_ != INVALID_HANDLE_VALUE) ::FindClose(h_);
  }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

struct Level {
  fs::path folder;
  FindHandle search;
  WIN32_FIND_DATAW data{};
  bool has_entry = true;  // `data` holds an entry not yet reported
};

class WindowsDirectoryWalk final : public WalkOrder<Level> {
 public:
  using WalkOrder::WalkOrder;

 private:
  Result<WalkItem> start() override {
    // The starting folder is followed when it is a link: its attributes say folder either
    // way, and listing it lists what it points to.
    const DWORD attributes = ::GetFileAttributesW(win::file_path(root()).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fail(walk_error(root(), ::GetLastError()));
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      const WalkItemKind kind = (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? WalkItemKind::Other : WalkItemKind::File;
      return WalkItem{root(), kind, std::nullopt};
    }
    return WalkItem{root(), WalkItemKind::Folder, std::nullopt};
  }

  Status open_below(const fs::path& folder) override {
    WIN32_FIND_DATAW data{};
    const std::wstring pattern = win::file_path(folder / L"*");
    HANDLE h = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                  FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD code = ::GetLastError();
      // Only a drive's empty root lists no "." entry: nothing to walk there.
      if (code == ERROR_FILE_NOT_FOUND) return {};
      return fail(walk_error(folder, code));
    }
    levels().push_back(Level{folder, FindHandle(h), data});
    return {};
  }

  Result<std::optional<WalkItem>> read_entry(Level& top) override {
    for (;;) {
      if (!top.has_entry) {
        if (!::FindNextFileW(top.search.get(), &top.data)) {
          const DWORD code = ::GetLastError();
          if (code != ERROR_NO_MORE_FILES) return fail(walk_error(top.folder, code));
          return std::optional<WalkItem>();
        }
      }
      top.has_entry = false;
      const std::wstring_view name = top.data.cFileName;
      if (name == L"." || name == L"..") continue;
      WalkItem item{top.folder / std::wstring(name), kind_of(top.data), std::nullopt};
      if (item.kind == WalkItemKind::File) {
        item.size = (std::uint64_t{top.data.nFileSizeHigh} << 32) | top.data.nFileSizeLow;
      }
      return std::optional(std::move(item));
    }
  }
};

}  // namespace

std::unique_ptr<DirectoryWalk> walk_directory(const fs::path& root) {
  return std::make_unique<WindowsDirectoryWalk>(root);
}

}  // namespace qhv::platform
