// The headless host: the real back end (setup and the command table) without a window,
// speaking the page's messages as JSON lines, requests on standard input and answers and
// events on standard output. Tests and tools drive the launcher through it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <istream>

#include "app/setup.h"
#include "platform/Platform.h"

namespace qhv::app {

struct HostOptions {
  // How long to wait, once the input has ended, for calls still being answered.
  std::chrono::milliseconds drain_limit{10'000};
  // Bytes of request lines read but not yet answered past which no further line is read
  // until answers come (the writer waits on the pipe).
  std::size_t max_unanswered_bytes = 64u << 20;
  SetupHooks hooks = default_setup_hooks();
  // The machine's facilities; the test host's folders come from its environment instead.
  std::function<platform::Platform()> make_platform = platform::make_system_platform;
};

// Serves `in` until it ends and every call taken from it is answered (or the drain limit
// passes); writes one line per answer or event to `out`. Answers the process exit status.
int run_host(std::istream& in, std::FILE* out, HostOptions options = {});

}  // namespace qhv::app
