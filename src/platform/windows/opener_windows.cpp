// Opening on Windows: the shell's "open" verb with the text as the file, never a command
// line through cmd.exe. The shell answers synchronously, so the wait is its own.
#include <windows.h>
#include <shellapi.h>

#include <fmt/format.h>

#include "platform/Opener.h"
#include "platform/windows/text_windows.h"

namespace qhv::platform {

namespace {

class ShellOpener final : public Opener {
 public:
  Status open(const std::string& path_or_url) override {
    auto file = win::widen_exact(path_or_url);
    if (!file || path_or_url.empty() || path_or_url.find('\0') != std::string::npos) {
      return fail(LauncherError::other("nothing to open: the text is empty or not valid UTF-8"));
    }
    // Shell handlers may use COM; this thread may not have it yet.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = file->c_str();
    info.nShow = SW_SHOWNORMAL;
    const BOOL opened = ::ShellExecuteExW(&info);
    const DWORD code = ::GetLastError();
    if (SUCCEEDED(com)) ::CoUninitialize();
    if (!opened) return fail(LauncherError::other(fmt::format("{} (os error {})", win::system_text(code), code)));
    return {};
  }
};

}  // namespace

std::unique_ptr<Opener> make_system_opener(std::shared_ptr<Spawner>) { return std::make_unique<ShellOpener>(); }

}  // namespace qhv::platform
