// The HTTP client's own texts.
#pragma once

#include <string_view>

#include "core/build_version.h"

namespace qhv::http::messages {

inline constexpr std::string_view kUserAgent = build_version::kUserAgent;

// {}: the client's reason.
inline constexpr std::string_view kInvalidProxyUrl = "代理 URL 无效: {}";
inline constexpr std::string_view kClientBuildFailed = "HTTP 客户端构建失败: {}";

}  // namespace qhv::http::messages
