// Links with the Windows calls themselves (std::filesystem in this mingw-w64 library answers
// "Function not implemented" without asking Windows). A symbolic link needs the privilege or
// developer mode; a folder then gets a junction, a mount-point reparse point, which needs
// none. Each is checked for after the call: Wine 8 answers success to both and makes neither.
#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "support/links.h"

namespace qhv::test {
namespace {

std::string error_text(DWORD code) { return "Windows error " + std::to_string(code); }

// Whether `link` is there now as a reparse point: Wine 8's CreateSymbolicLinkW answers
// success and makes nothing.
bool is_reparse_point(const std::wstring& link) {
  const DWORD attributes = ::GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The mount-point layout of a reparse buffer: tag, lengths, then both names in one buffer.
struct MountPointBuffer {
  DWORD tag;
  WORD data_length;
  WORD reserved;
  WORD substitute_offset;
  WORD substitute_length;
  WORD print_offset;
  WORD print_length;
  wchar_t names[1];
};

// Empty when made, else why not.
std::string make_junction(const std::wstring& target, const std::wstring& link) {
  const std::wstring substitute = L"\\??\\" + target;
  const std::size_t names = (substitute.size() + 1 + target.size() + 1) * sizeof(wchar_t);
  std::vector<std::byte> raw(offsetof(MountPointBuffer, names) + names);
  auto* buffer = reinterpret_cast<MountPointBuffer*>(raw.data());
  buffer->tag = IO_REPARSE_TAG_MOUNT_POINT;
  buffer->data_length = static_cast<WORD>(raw.size() - offsetof(MountPointBuffer, substitute_offset));
  buffer->substitute_offset = 0;
  buffer->substitute_length = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  buffer->print_offset = static_cast<WORD>((substitute.size() + 1) * sizeof(wchar_t));
  buffer->print_length = static_cast<WORD>(target.size() * sizeof(wchar_t));
  std::memcpy(buffer->names, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  std::memcpy(buffer->names + substitute.size() + 1, target.c_str(), (target.size() + 1) * sizeof(wchar_t));

  if (!::CreateDirectoryW(link.c_str(), nullptr)) return "CreateDirectoryW: " + error_text(::GetLastError());
  HANDLE folder = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    ::RemoveDirectoryW(link.c_str());
    return "opening the junction's folder: " + error_text(code);
  }
  DWORD returned = 0;
  const BOOL set = ::DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, raw.data(), static_cast<DWORD>(raw.size()),
                                     nullptr, 0, &returned, nullptr);
  const DWORD code = ::GetLastError();
  ::CloseHandle(folder);
  if (set) return {};
  ::RemoveDirectoryW(link.c_str());
  return "FSCTL_SET_REPARSE_POINT: " + error_text(code);
}

}  // namespace

LinkAttempt make_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::error_code ec;
  const bool folder = std::filesystem::is_directory(target, ec);
  const std::wstring absolute_target = std::filesystem::absolute(target, ec).wstring();
  const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  std::string symbolic;
  if (::CreateSymbolicLinkW(link.c_str(), absolute_target.c_str(), flags)) {
    if (is_reparse_point(link.wstring())) return LinkAttempt::linked();
    symbolic = "CreateSymbolicLinkW answered success but made no link";
  } else {
    symbolic = "CreateSymbolicLinkW: " + error_text(::GetLastError());
  }
  if (!folder) {
    return LinkAttempt::unsupported("this system makes no symbolic link to a file (" + symbolic + ")");
  }
  std::string junction = make_junction(absolute_target, link.wstring());
  if (junction.empty()) {
    if (is_reparse_point(link.wstring())) return LinkAttempt::linked();
    junction = "FSCTL_SET_REPARSE_POINT answered success but made no junction";
  }
  return LinkAttempt::unsupported("this system makes neither a symbolic link nor a junction (" + symbolic + "; " +
                                  junction + ")");
}

}  // namespace qhv::test
