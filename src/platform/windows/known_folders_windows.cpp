// The known folders on Windows: the shell's known-folder ids, the system folder and %TEMP%.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/KnownFolders.h"
#include "platform/windows/text_windows.h"

namespace qhv::platform {

namespace {

Result<std::filesystem::path> shell_folder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  if (FAILED(hr)) {
    ::CoTaskMemFree(path);
    return fail(LauncherError::io_hresult(static_cast<std::int32_t>(hr)));
  }
  std::filesystem::path out(path);
  ::CoTaskMemFree(path);
  return out;
}

// A call that writes a path into a buffer and answers its length, or the size it needs.
template <class Call>
Result<std::wstring> grow_buffer(Call call) {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  for (;;) {
    const UINT n = call(buffer.data(), static_cast<UINT>(buffer.size()));
    if (n == 0) return fail(win::last_error());
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(n + 1);
  }
}

class ShellKnownFolders final : public KnownFolders {
 public:
  Result<std::filesystem::path> get(KnownFolder folder) const override {
    switch (folder) {
      case KnownFolder::RoamingAppData: return shell_folder(FOLDERID_RoamingAppData);
      case KnownFolder::LocalAppData: return shell_folder(FOLDERID_LocalAppData);
      case KnownFolder::ProgramData: return shell_folder(FOLDERID_ProgramData);
      case KnownFolder::SavedGames: return shell_folder(FOLDERID_SavedGames);
      case KnownFolder::System: {
        QHV_TRY_ASSIGN(std::wstring system, grow_buffer([](wchar_t* out, UINT size) {
                         return ::GetSystemDirectoryW(out, size);
                       }));
        return std::filesystem::path(system);
      }
    }
    return fail(LauncherError::not_found("known folder"));
  }

  Result<std::filesystem::path> temp_dir() const override {
    QHV_TRY_ASSIGN(std::wstring temp, grow_buffer([](wchar_t* out, UINT size) {
                     return static_cast<UINT>(::GetTempPathW(size, out));
                   }));
    // GetTempPathW ends the folder with a backslash; a drive's root keeps it.
    if (temp.size() > 3 && temp.back() == L'\\') temp.pop_back();
    return std::filesystem::path(temp);
  }
};

}  // namespace

std::unique_ptr<KnownFolders> make_system_known_folders(std::shared_ptr<const Environment>) {
  return std::make_unique<ShellKnownFolders>();
}

}  // namespace qhv::platform
