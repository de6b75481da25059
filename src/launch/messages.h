// The fixed texts of the launch options (the catalogue's own labels live in catalog.cpp).
#pragma once

#include <string_view>

namespace qhv::launch::messages {

// Width, then height.
inline constexpr std::string_view kUncommonResolution =
    "{}x{} "
    "不是常见原生分辨率，可能导致游戏无法启动；如需使用，请先在显卡驱动控制面板中添加自定义分辨率"
    "。";
// The label of the option that was found first, then the other's.
inline constexpr std::string_view kOptionsMayConflict =
    "「{}」与「{}」可能冲突，建议只启用其中一个。";

// The game start.
inline constexpr std::string_view kNoInstallLocation = "尚未配置安装位置";
inline constexpr std::string_view kGameExeMissing = "未在安装目录找到 qvgame.exe: {}";
inline constexpr std::string_view kGameStartFailed = "启动 qvgame.exe 失败: {}";
inline constexpr std::string_view kGameExeName = "qvgame.exe";
inline constexpr std::string_view kGameExitedEvent = "launch://exited";

// The EA app.
inline constexpr std::string_view kEaAppStartFailed = "启动 EA App 失败: {}";
inline constexpr std::string_view kEaAppNotOpened =
    "未能启动 EA App，请确认已安装 EA App 后重试，或在设置中关闭“启动器启动时打开 EA App”。";
inline constexpr std::string_view kEaAppNotRunning = "EA App 未运行。请手动打开 EA App，或重启启动器后再试。";
inline constexpr std::string_view kEaAppNoSignedInUser =
    "EA App 已打开，但尚未检测到登录用户。请先在 EA App 完成登录后再启动游戏。";
inline constexpr std::string_view kEaAppStartupFailed = "启动器启动时打开 EA App 失败: {}";
inline constexpr std::string_view kEaAppLogTarget = "ea_app";

}  // namespace qhv::launch::messages
