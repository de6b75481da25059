// The one writer of a channel's install record (`channels[*].installed`, `version`, and the
// selected channel after a first full install).
#pragma once

#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "state/app_state.h"
#include "async/runtime.h"

namespace qhv::install {

struct ChannelRecord {
  std::string channel;                 // the key, exactly as the job received it
  std::optional<std::string> version;  // the version now installed, when known
  bool full_install = false;           // files were downloaded and verified
};

// Changes the settings in memory and writes them to settings.json on the blocking pool.
// With no version and nothing installed the settings stay as they are (but are written all
// the same). A failed write is not reported: memory holds the change, the next write saves it.
asio::awaitable<void> record_channel(AppState state, async::BlockingExecutor pool, ChannelRecord record);

}  // namespace qhv::install
