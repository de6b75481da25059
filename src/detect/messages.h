// The detection's own texts: the errors of the shortcut probe and of the shortcut reader,
// the log lines of the adoption and the messages of the install-path check.
#pragma once

#include <string_view>

namespace qhv::detect::msg {

inline constexpr std::string_view kLogTarget = "detect";

inline constexpr std::string_view kNoProgramData = "无法获取 ProgramData 路径";
inline constexpr std::string_view kShortcutUnreadable = "解析 Quillhaven.lnk 失败: {}";

inline constexpr std::string_view kLinkTruncated = "文件在第 {} 字节处意外结束";
inline constexpr std::string_view kLinkBadHeader = "不是快捷方式文件";
inline constexpr std::string_view kLinkBadInfoSize = "LinkInfo 长度 {} 无效（第 {} 字节）";
inline constexpr std::string_view kLinkTooLarge = "文件过大（{} 字节）";

inline constexpr std::string_view kCannotDeriveRoot = "cannot derive library_root from {}";
inline constexpr std::string_view kAutoAdopted = "auto-adopted Quillhaven install: channel={}, dir={}";

inline constexpr std::string_view kPathEmpty = "路径不能为空";
inline constexpr std::string_view kPathNotAscii =
    "路径不能包含中文或非 ASCII 字符（游戏会拒绝从这种路径启动）";
inline constexpr std::string_view kPathNeedsAdmin =
    "安装在 C 盘 Program Files 下需要管理员权限，建议改用其他位置";

}  // namespace qhv::detect::msg
