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

}  // namespace qhv::launch::messages
