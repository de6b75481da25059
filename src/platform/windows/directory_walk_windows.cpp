// The folder walk on Windows (its order and path text: tree_walk.h): FindFirstFileExW per
// folder, each folder listed whole when it is entered. Any folder that is a reparse point
// (junction, symbolic link, mount point) is reported as a link and never entered; a file is a
// link only for the symbolic-link tag, since other reparse points on files (cloud
// placeholders, deduplicated files) are the files they stand for.
#include "platform/DirectoryWalk.h"
#include "platform/tree_walk.h"

#include "platform/windows/text_windows.h"

#include <string>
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

// The folder's entries but "." and "..", in the system's order.
Result<std::vector<FolderEntry>> list_folder(const fs::path& folder) {
  WIN32_FIND_DATAW data{};
  const std::wstring pattern = win::file_path(folder / L"*");
  HANDLE h = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
  std::vector<FolderEntry> out;
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // Only a drive's empty root lists no "." entry: nothing to walk there.
    if (code == ERROR_FILE_NOT_FOUND) return out;
    return fail(walk_error(folder, code));
  }
  FindHandle search(h);
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    FolderEntry entry{std::wstring(name), kind_of(data), false, 0};
    if (entry.kind == WalkItemKind::File) entry.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    out.push_back(std::move(entry));
  } while (::FindNextFileW(search.get(), &data));
  const DWORD code = ::GetLastError();
  if (code != ERROR_NO_MORE_FILES) return fail(walk_error(folder, code));
  return out;
}

class WindowsDirectoryWalk final : public TreeWalk {
 public:
  explicit WindowsDirectoryWalk(fs::path root) : TreeWalk(std::move(root)) {}

 private:
  Result<Start> open_start() override {
    // The starting folder is followed when it is a link: its attributes say folder either
    // way, and listing it lists what it points to.
    const DWORD attributes = ::GetFileAttributesW(win::file_path(root()).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fail(walk_error(root(), ::GetLastError()));
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      const WalkItemKind kind = (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? WalkItemKind::Other : WalkItemKind::File;
      return Start(WalkItem{root(), kind, std::nullopt});
    }
    QHV_TRY_ASSIGN(std::vector<FolderEntry> entries, list_folder(root()));
    return Start(std::move(entries));
  }

  Result<std::vector<FolderEntry>> open_folder(const std::wstring&, const std::wstring& path) override {
    return list_folder(fs::path(path));
  }

  // The listing gives every entry's type and length.
  Status look_up(FolderEntry&, const std::wstring&) override { return {}; }
};

}  // namespace

std::unique_ptr<DirectoryWalk> walk_directory(const fs::path& root) {
  return std::make_unique<WindowsDirectoryWalk>(root);
}

}  // namespace qhv::platform
