// The fixed texts and event names of the connectivity tools.
#pragma once

#include <string_view>

namespace qhv::net::messages {

inline constexpr std::string_view kAcceleratorChangedEvent = "accelerator://changed";
inline constexpr std::string_view kProxyChangedEvent = "proxy://changed";

// Info line of the watcher; {} is the display names of the scan, e.g. ["UU加速器"].
inline constexpr std::string_view kAcceleratorsChangedLog = "detected accelerators changed: {}";
inline constexpr std::string_view kLogTarget = "launcher_app_lib";

inline constexpr std::string_view kInvalidHostOrPort = "invalid host or port";
inline constexpr std::string_view kPingTimeout = "timeout";
inline constexpr std::string_view kNoAddress = "could not resolve to any address";

// The mirror's checksums file of the LIVE channel, below the tested domain.
inline constexpr std::string_view kProxyTestUrl = "https://{}/launcher/live_game/checksums.json";

}  // namespace qhv::net::messages
