// The folder walk on Windows: FindFirstFileExW per folder, each folder listed whole when it
// is entered. Any folder that is a reparse point (junction, symbolic link, mount point) is
// reported as a link and never entered; a file is a link only for the symbolic-link tag,
// since other reparse points on files (cloud placeholders, deduplicated files) are the files
// they stand for.
#include "platform/DirectoryWalk.h"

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

struct Entry {
  std::wstring name;
  WalkItemKind kind = WalkItemKind::File;
  std::uint64_t size = 0;
};

// One folder on the current path: its listing, read whole when it was entered (the search
// closed again at once), and where its own path text ends.
struct Level {
  std::size_t parent_size = 0;
  std::vector<Entry> entries;
  std::size_t next = 0;
};

// The folder's entries but "." and "..", in the system's order.
Result<std::vector<Entry>> list_folder(const fs::path& folder) {
  WIN32_FIND_DATAW data{};
  const std::wstring pattern = win::file_path(folder / L"*");
  HANDLE h = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
  std::vector<Entry> out;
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
    Entry entry{std::wstring(name), kind_of(data), 0};
    if (entry.kind == WalkItemKind::File) entry.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    out.push_back(std::move(entry));
  } while (::FindNextFileW(search.get(), &data));
  const DWORD code = ::GetLastError();
  if (code != ERROR_NO_MORE_FILES) return fail(walk_error(folder, code));
  return out;
}

// The current folder's path is kept as one text and each level holds only its listing, so
// the walk's memory grows with the listings along the current path, not with the square of
// its depth.
class WindowsDirectoryWalk final : public DirectoryWalk {
 public:
  explicit WindowsDirectoryWalk(fs::path root) : root_(std::move(root)) {}

  Result<std::optional<WalkItem>> next() override {
    if (done_) return std::optional<WalkItem>();
    if (!started_) return start();
    if (pending_) {
      std::wstring name = std::move(*pending_);
      pending_.reset();
      if (auto entered = enter(name); !entered) return finish(std::move(entered).error());
    }
    while (!levels_.empty()) {
      Level& top = levels_.back();
      if (top.next == top.entries.size()) {
        path_.resize(top.parent_size);
        levels_.pop_back();
        continue;
      }
      Entry& entry = top.entries[top.next++];
      WalkItem item{fs::path(joined(entry.name)), entry.kind, std::nullopt};
      if (item.kind == WalkItemKind::File) item.size = entry.size;
      if (item.kind == WalkItemKind::Folder) pending_ = std::move(entry.name);
      std::wstring().swap(entry.name);
      return std::optional(std::move(item));
    }
    done_ = true;
    return std::optional<WalkItem>();
  }

 private:
  Result<std::optional<WalkItem>> start() {
    started_ = true;
    // The starting folder is followed when it is a link: its attributes say folder either
    // way, and listing it lists what it points to.
    const DWORD attributes = ::GetFileAttributesW(win::file_path(root_).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return finish(walk_error(root_, ::GetLastError()));
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      done_ = true;
      const WalkItemKind kind = (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? WalkItemKind::Other : WalkItemKind::File;
      return std::optional(WalkItem{root_, kind, std::nullopt});
    }
    auto entries = list_folder(root_);
    if (!entries) return finish(std::move(entries).error());
    path_ = root_.native();
    levels_.push_back(Level{0, std::move(*entries), 0});
    return std::optional(WalkItem{root_, WalkItemKind::Folder, std::nullopt});
  }

  // The current folder's path text joined with a name below it, as fs::path joins them.
  std::wstring joined(const std::wstring& name) const {
    std::wstring out;
    out.reserve(path_.size() + 1 + name.size());
    out = path_;
    if (!out.empty() && out.back() != L'\\' && out.back() != L'/') out += L'\\';
    out += name;
    return out;
  }

  Status enter(const std::wstring& name) {
    std::wstring path = joined(name);
    QHV_TRY_ASSIGN(std::vector<Entry> entries, list_folder(fs::path(path)));
    const std::size_t parent_size = path_.size();
    path_ = std::move(path);
    levels_.push_back(Level{parent_size, std::move(entries), 0});
    return {};
  }

  Result<std::optional<WalkItem>> finish(LauncherError error) {
    done_ = true;
    levels_.clear();
    return fail(std::move(error));
  }

  fs::path root_;
  std::wstring path_;  // the current folder's path text
  std::vector<Level> levels_;
  std::optional<std::wstring> pending_;  // a folder of the top level reported, to be listed on the next call
  bool started_ = false;
  bool done_ = false;
};

}  // namespace

std::unique_ptr<DirectoryWalk> walk_directory(const fs::path& root) {
  return std::make_unique<WindowsDirectoryWalk>(root);
}

}  // namespace qhv::platform
