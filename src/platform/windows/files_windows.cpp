// Files on Windows: CreateFileW handles (never inherited by children), UTF-16 paths with the
// long-path prefix where needed, FlushFileBuffers for durability.
#include <algorithm>
#include <utility>

#include "platform/Files.h"
#include "platform/whole_file.h"
#include "platform/windows/text_windows.h"

namespace qhv::platform {

namespace {

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

constexpr DWORD kChunk = 1u << 30;  // ReadFile and WriteFile take 32-bit lengths

}  // namespace

static_assert(sizeof(HANDLE) == sizeof(std::intptr_t));

Result<File> File::open(const std::filesystem::path& path, FileMode mode) {
  const bool write = mode == FileMode::WriteTruncate;
  const bool regular = mode == FileMode::ReadRegular;
  const bool sequential = mode == FileMode::ReadSequential || regular;
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (sequential ? FILE_FLAG_SEQUENTIAL_SCAN : 0);
  // Readers let others read, write and rename the file, as on Linux.
  HANDLE h = ::CreateFileW(win::file_path(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           write ? CREATE_ALWAYS : OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(win::last_error());
  File file(reinterpret_cast<std::intptr_t>(h));
  if (regular) {
    // A pipe, a console or another device is no file to read whole.
    if (::GetFileType(h) != FILE_TYPE_DISK) return fail(not_regular_file_error());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) return fail(win::last_error());
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
      return fail(not_regular_file_error());
    }
  }
  return file;
}

Result<std::optional<File>> File::create_new(const std::filesystem::path& path) {
  HANDLE h = ::CreateFileW(win::file_path(path).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return std::optional<File>();
    return fail(win::win32_error(code));
  }
  return std::optional<File>(File(reinterpret_cast<std::intptr_t>(h)));
}

Status File::close() {
  if (handle_ == kClosed) return {};
  if (!::CloseHandle(handle_of(std::exchange(handle_, kClosed)))) return fail(win::last_error());
  return {};
}

Result<std::size_t> File::read(std::span<std::byte> out) {
  DWORD n = 0;
  const auto want = static_cast<DWORD>(std::min<std::size_t>(out.size(), kChunk));
  if (!::ReadFile(handle_of(handle_), out.data(), want, &n, nullptr)) return fail(win::last_error());
  return static_cast<std::size_t>(n);
}

// A positioned read on a synchronous handle moves the file pointer, so it is put back.
Result<std::size_t> File::read_at(std::uint64_t offset, std::span<std::byte> out) const {
  LARGE_INTEGER position{};
  if (!::SetFilePointerEx(handle_of(handle_), LARGE_INTEGER{}, &position, FILE_CURRENT)) {
    return fail(win::last_error());
  }
  std::size_t done = 0;
  Status status;
  while (done < out.size()) {
    OVERLAPPED at{};
    const std::uint64_t where = offset + done;
    at.Offset = static_cast<DWORD>(where);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    DWORD n = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, kChunk));
    if (!::ReadFile(handle_of(handle_), out.data() + done, want, &n, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      status = fail(win::last_error());
      break;
    }
    if (n == 0) break;
    done += n;
  }
  ::SetFilePointerEx(handle_of(handle_), position, nullptr, FILE_BEGIN);
  if (!status) return fail(status.error());
  return done;
}

Status File::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kChunk));
    if (!::WriteFile(handle_of(handle_), bytes.data(), want, &n, nullptr)) return fail(win::last_error());
    if (n == 0) return fail(LauncherError::io_message("failed to write whole buffer"));
    bytes.remove_prefix(n);
  }
  return {};
}

Result<std::size_t> copy_chunk(File& from, File& to, std::span<std::byte> buffer) {
  return copy_chunk_through(from, to, buffer);
}

Status File::sync() {
  if (!::FlushFileBuffers(handle_of(handle_))) return fail(win::last_error());
  return {};
}

Result<std::uint64_t> File::size() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle_of(handle_), &size)) return fail(win::last_error());
  return static_cast<std::uint64_t>(size.QuadPart);
}

Status write_file_durably(const std::filesystem::path& path, std::string_view data) {
  QHV_TRY_ASSIGN(File file, File::open(path, FileMode::WriteTruncate));
  Status written = file.write_all(data);
  if (written) written = file.sync();
  if (written) written = file.close();
  // A torn file is worth nothing to anyone: do not leave it behind.
  if (!written) {
    (void)file.close();
    ::DeleteFileW(win::file_path(path).c_str());
  }
  return written;
}

// WRITE_THROUGH: the call returns once the rename is on the disk.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!::MoveFileExW(win::file_path(from).c_str(), win::file_path(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(win::last_error());
  }
  return {};
}

Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to) { return replace_file(from, to); }

// A rename written through is durable by itself: the folder needs no step of its own.
Status sync_folder(const std::filesystem::path&) { return {}; }

namespace {

Result<std::filesystem::path> full_path_of(const std::filesystem::path& path) {
  const std::wstring name = win::file_path(path);
  std::wstring out(32768, L'\0');
  const DWORD n = ::GetFullPathNameW(name.c_str(), static_cast<DWORD>(out.size()), out.data(), nullptr);
  if (n == 0 || n >= out.size()) return fail(win::last_error());
  out.resize(n);
  return std::filesystem::path(out);
}

}  // namespace

Result<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  // FILE_FLAG_BACKUP_SEMANTICS opens folders too; no access right is needed for the name.
  win::Handle h(::CreateFileW(win::file_path(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return fail(win::last_error());
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(h.get(), out.data(), static_cast<DWORD>(out.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) {
      if (::GetLastError() != ERROR_MORE_DATA) return fail(win::last_error());
      // Wine answers ERROR_MORE_DATA for any name past MAX_PATH, whatever the buffer: the
      // full path of the open file then stands in (dots resolved, links not).
      if (out.size() >= 32768) return full_path_of(path);
      out.resize(out.size() * 4);
      continue;
    }
    if (n < out.size()) {
      out.resize(n);
      break;
    }
    out.resize(n + 1);
  }
  // "\\?\C:\..." and "\\?\UNC\server\..." read without the prefix while they fit the classic
  // limit.
  if (out.size() < MAX_PATH) {
    if (out.starts_with(LR"(\\?\UNC\)")) {
      out = LR"(\\)" + out.substr(8);
    } else if (out.starts_with(LR"(\\?\)") && out.size() >= 7 && out[5] == L':') {
      out = out.substr(4);
    }
  }
  return std::filesystem::path(out);
}

}  // namespace qhv::platform
