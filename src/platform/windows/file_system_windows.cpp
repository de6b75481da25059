// Whole-file operations on Windows. Symbolic links and junctions count as links: they are
// removed as links and never entered. Renames and creates go through with WRITE_THROUGH or
// FlushFileBuffers, so no folder needs a sync of its own.
#include "platform/FileSystem.h"
#include "platform/Files.h"
#include "platform/whole_file.h"
#include "platform/windows/text_windows.h"

namespace qhv::platform {

namespace {

namespace fs = std::filesystem;

bool is_absent(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// Only symbolic links and junctions are links; other reparse points (cloud placeholders,
// deduplicated files) are the files they stand for.
bool is_link_tag(DWORD tag) { return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT; }

// The entry's attributes and reparse tag without following it; none when it is absent.
Result<std::optional<WIN32_FIND_DATAW>> entry_of(const fs::path& path) {
  WIN32_FIND_DATAW data{};
  // FindFirstFileW would read wildcards as a pattern.
  const std::wstring_view text = path.native();
  if (text.substr(text.starts_with(LR"(\\?\)") ? 4 : 0).find_first_of(L"*?") != std::wstring_view::npos) {
    return fail(LauncherError::invalid_path(win::path_text(path)));
  }
  const std::wstring name = win::file_path(path);
  HANDLE find = ::FindFirstFileW(name.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (is_absent(code)) return std::optional<WIN32_FIND_DATAW>{};
    // A drive's root cannot be listed this way: read its attributes alone.
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD again = ::GetLastError();
      if (is_absent(again)) return std::optional<WIN32_FIND_DATAW>{};
      return fail(win::win32_error(again));
    }
    data = {};
    data.dwFileAttributes = attributes;
    return std::optional(data);
  }
  ::FindClose(find);
  return std::optional(data);
}

bool is_link(const WIN32_FIND_DATAW& data) {
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && is_link_tag(data.dwReserved0);
}

Status write_new_file(const fs::path& path, std::string_view bytes) {
  HANDLE h = ::CreateFileW(win::file_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(win::last_error());
  win::Handle file(h);
  Status written = [&]() -> Status {
    while (!bytes.empty()) {
      DWORD n = 0;
      const auto want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      if (!::WriteFile(file.get(), bytes.data(), want, &n, nullptr)) return fail(win::last_error());
      bytes.remove_prefix(n);
    }
    if (!::FlushFileBuffers(file.get())) return fail(win::last_error());
    return {};
  }();
  if (!::CloseHandle(file.release()) && written) written = fail(win::last_error());
  // A full disk leaves part of the file: the caller gets no file rather than a torn one.
  if (!written) ::DeleteFileW(win::file_path(path).c_str());
  return written;
}

// Removes one entry that is not a folder to descend into: a file, a link or an empty folder.
Status remove_entry(const fs::path& path, const WIN32_FIND_DATAW& data) {
  const std::wstring name = win::file_path(path);
  const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A junction or a folder link is removed as the folder entry it is, never entered.
  const BOOL removed = folder ? ::RemoveDirectoryW(name.c_str()) : ::DeleteFileW(name.c_str());
  if (!removed) {
    const DWORD code = ::GetLastError();
    if (!is_absent(code)) return fail(win::win32_error(code));
  }
  return {};
}

Status remove_tree_below(const fs::path& folder) {
  WIN32_FIND_DATAW data{};
  HANDLE find = ::FindFirstFileW(win::file_path(folder / L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (is_absent(code)) return {};
    return fail(win::win32_error(code));
  }
  Status status;
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    const fs::path child = folder / std::wstring(name);
    const bool descend = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                         (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    if (descend) status = remove_tree_below(child);
    if (status) status = remove_entry(child, data);
  } while (status && ::FindNextFileW(find, &data));
  if (status && ::GetLastError() != ERROR_NO_MORE_FILES) status = fail(win::last_error());
  ::FindClose(find);
  return status;
}

class Win32FileSystem final : public FileSystem {
 public:
  Result<std::optional<EntryAttributes>> attributes(const fs::path& path, Links links) const override {
    QHV_TRY_ASSIGN(std::optional<WIN32_FIND_DATAW> entry, entry_of(path));
    if (!entry) return std::optional<EntryAttributes>{};
    DWORD attributes = entry->dwFileAttributes;
    if (is_link(*entry)) {
      if (links == Links::DoNotFollow) {
        return std::optional(EntryAttributes{EntryType::Link, (attributes & FILE_ATTRIBUTE_READONLY) != 0});
      }
      // Followed: what the link points to, or nothing when it points nowhere.
      win::Handle target(::CreateFileW(win::file_path(path).c_str(), 0,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
      if (!target) {
        const DWORD code = ::GetLastError();
        if (is_absent(code)) return std::optional<EntryAttributes>{};
        return fail(win::win32_error(code));
      }
      BY_HANDLE_FILE_INFORMATION info{};
      if (!::GetFileInformationByHandle(target.get(), &info)) return fail(win::last_error());
      attributes = info.dwFileAttributes;
    }
    EntryAttributes out;
    out.type = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryType::Folder
               : (attributes & FILE_ATTRIBUTE_DEVICE) != 0  ? EntryType::Other
                                                            : EntryType::File;
    out.read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    return std::optional(out);
  }

  Result<std::string> read_all(const fs::path& path, std::size_t cap) const override {
    return read_regular_file(path, cap);
  }

  Status write_new(const fs::path& path, std::string_view bytes) const override {
    return write_new_file(path, bytes);
  }

  Status keep_copy(const fs::path& original, const fs::path& copy) const override {
    if (::CreateHardLinkW(win::file_path(copy).c_str(), win::file_path(original).c_str(), nullptr)) return {};
    // No hard links on this volume (FAT, another drive, a share): a durable copy keeps the
    // original just as well.
    const DWORD code = ::GetLastError();
    if (code != ERROR_NOT_SAME_DEVICE && code != ERROR_INVALID_FUNCTION && code != ERROR_NOT_SUPPORTED &&
        code != ERROR_TOO_MANY_LINKS && code != ERROR_ACCESS_DENIED) {
      return fail(win::win32_error(code));
    }
    QHV_TRY_ASSIGN(std::string bytes, read_whole_file(original));
    return write_new_file(copy, bytes);
  }

  Status replace(const fs::path& from, const fs::path& to) const override { return replace_file(from, to); }

  Status remove(const fs::path& path) const override {
    QHV_TRY_ASSIGN(std::optional<WIN32_FIND_DATAW> entry, entry_of(path));
    if (!entry) return fail(win::win32_error(ERROR_FILE_NOT_FOUND));
    return remove_entry(path, *entry);
  }

  Status remove_tree(const fs::path& path) const override {
    QHV_TRY_ASSIGN(std::optional<WIN32_FIND_DATAW> entry, entry_of(path));
    if (!entry) return {};
    if ((entry->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !is_link(*entry)) {
      QHV_TRY(remove_tree_below(path));
    }
    return remove_entry(path, *entry);
  }

  Status create_folders(const fs::path& path) const override {
    if (path.empty()) return {};
    const std::wstring name = win::file_path(path);
    if (::CreateDirectoryW(name.c_str(), nullptr)) return {};
    DWORD code = ::GetLastError();
    if (code == ERROR_PATH_NOT_FOUND && path.has_parent_path() && path.parent_path() != path) {
      QHV_TRY(create_folders(path.parent_path()));
      if (::CreateDirectoryW(name.c_str(), nullptr)) return {};
      code = ::GetLastError();
    }
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_ACCESS_DENIED) {
      // An existing folder is fine (a drive's root answers access denied); a file is not.
      const DWORD attributes = ::GetFileAttributesW(name.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
    }
    return fail(win::win32_error(code));
  }

  Result<fs::path> canonical(const fs::path& path) const override { return canonical_path(path); }

  Result<std::vector<fs::path>> list(const fs::path& folder) const override {
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW(win::file_path(folder / L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return fail(win::last_error());
    std::vector<fs::path> out;
    do {
      const std::wstring_view name = data.cFileName;
      if (name != L"." && name != L"..") out.push_back(folder / std::wstring(name));
    } while (::FindNextFileW(find, &data));
    const DWORD code = ::GetLastError();
    ::FindClose(find);
    if (code != ERROR_NO_MORE_FILES) return fail(win::win32_error(code));
    return out;
  }
};

}  // namespace

std::shared_ptr<const FileSystem> make_system_file_system() {
  static const auto instance = std::make_shared<const Win32FileSystem>();
  return instance;
}

}  // namespace qhv::platform
