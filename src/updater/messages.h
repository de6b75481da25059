// The fixed texts of the self-update, exactly as users and the log see them.
#pragma once

#include <string_view>

namespace qhv::updater::msg {

inline constexpr std::string_view kLogTarget = "updater";

inline constexpr std::string_view kUrlEmpty = "更新链接为空，无法执行自动更新";
// Answered when the page's address differs from the dashboard's in even one byte.
inline constexpr std::string_view kUrlNotOffered = "更新链接与数据面板提供的地址不一致";
// Answered when the installer's or the dashboard's address is not https and the dashboard gives no
// digest.
inline constexpr std::string_view kHttpsOnly = "自动更新只接受 https 链接";

// Passed as a format string for one text argument, as is kBodyFailed, so it can hold no
// placeholder for a second.
inline constexpr std::string_view kRequestFailed = "下载更新失败: {}";
inline constexpr std::string_view kHttpStatus = "下载更新返回 HTTP {}";
inline constexpr std::string_view kBodyFailed = "读取更新流失败: {}";

// Behind the verification kind's own prefix.
inline constexpr std::string_view kSizeMismatch = "更新安装包大小不符";
inline constexpr std::string_view kDigestMismatch = "更新安装包 SHA-256 不匹配";
inline constexpr std::string_view kTooLong = "更新安装包超过大小上限";

inline constexpr std::string_view kExePathUnknown = "无法获取当前 exe 路径: {}";
inline constexpr std::string_view kScriptNotWritten = "写入更新助手脚本失败: {}";
// Fills the placeholder of kScriptNotWritten, so the user reads both texts, one behind the other.
inline constexpr std::string_view kUnscriptablePath = "路径含有脚本无法安全表示的字符: {}";
inline constexpr std::string_view kHelperNotStarted = "启动更新助手失败: {}";
// Fills the placeholder of kHelperNotStarted.
inline constexpr std::string_view kNoScriptHost = "此系统没有 Windows Script Host";

inline constexpr std::string_view kLogDownloading = "downloading installer from {}";
inline constexpr std::string_view kLogDownloaded = "downloaded {} bytes to {}";
inline constexpr std::string_view kLogSpawning = "spawning update helper: {} (installer={}, relaunch={})";

// Names in the temporary folder.
inline constexpr std::string_view kDownloadFolder = "qhv-cn-launcher-update";
inline constexpr std::string_view kScriptName = "qhv-cn-launcher-update.vbs";
// Stands in when the address ends in neither .exe nor .msi, or in an .exe name that is not plain.
inline constexpr std::string_view kDefaultExeName = "QHV-CN-Launcher-setup.exe";
// Must keep its lower-case .msi ending, by which the helper chooses msiexec.
inline constexpr std::string_view kDefaultMsiName = "QHV-CN-Launcher-setup.msi";
inline constexpr std::string_view kScriptHost = "wscript.exe";
inline constexpr std::string_view kMsiexec = "msiexec.exe";

inline constexpr std::string_view kProgressEvent = "update://progress";

}  // namespace qhv::updater::msg
