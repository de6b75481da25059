// The job layer's own texts, exactly as the page shows them.
#pragma once

#include <string_view>

namespace qhv::jobs::msg {

inline constexpr std::string_view kFolderBusy = "该频道已有任务正在进行";
inline constexpr std::string_view kJobEndedAbnormally = "job ended abnormally";

}  // namespace qhv::jobs::msg
