// The HTTP client's own texts.
#pragma once

#include <string_view>

#include "settings/build_config.h"

namespace qhv::http::messages {

// The product and the build's version.
inline constexpr std::string_view kUserAgent = build_config::kUserAgent;

// {}: the client's reason.
inline constexpr std::string_view kInvalidProxyUrl = "代理 URL 无效: {}";
inline constexpr std::string_view kClientBuildFailed = "HTTP 客户端构建失败: {}";

}  // namespace qhv::http::messages
