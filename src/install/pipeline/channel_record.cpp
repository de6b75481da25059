/*
 * Marks a channel as installed in the shared settings, then persists them on the pool whether or
 * not anything changed.
 */
#include "install/pipeline/channel_record.h"

namespace qhv::install {

asio::awaitable<void> record_channel(AppState state, async::BlockingExecutor pool, ChannelRecord record) {
  if (record.full_install || record.version) {
    state.settings->update([&](LauncherSettings& s) {
      PerChannelState& entry = s.channels[record.channel];
      // An unknown version leaves the previous one in place, though the entry still becomes
      // installed.
      if (record.version) entry.version = *record.version;
      entry.installed = true;
      if (record.full_install && s.selected_channel.empty()) s.selected_channel = record.channel;
    });
  }
  try {
    auto settings = state.settings;
    (void)co_await settings->persist(pool);  // not reported: memory holds the change
  } catch (...) {
  }
}

}  // namespace qhv::install
