// The patch step of an update: a version-to-version patch package applied instead of the
// full check. The step itself lives with the package import (offline::apply_patch); the
// command that starts update jobs hands it in through PipelineOptions.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "async/clock.h"
#include "core/events.h"
#include "http/http_client.h"
#include "install/pipeline/fetch.h"
#include "install/server/manifest.h"
#include "settings/settings.h"
#include "async/cancellation.h"
#include "async/runtime.h"

namespace qhv::install {

// What a patch attempt that did not fail comes to.
struct PatchOutcome {
  enum class Kind : std::uint8_t { Applied, NotApplicable };
  Kind kind = Kind::NotApplicable;
  std::string version;  // Applied: the version now in the folder

  static PatchOutcome applied(std::string version) { return {Kind::Applied, std::move(version)}; }
  static PatchOutcome not_applicable() { return {Kind::NotApplicable, {}}; }
  bool operator==(const PatchOutcome&) const = default;
};

struct PatchRequest {
  std::shared_ptr<EventSink> events;  // the step's own status and progress events
  std::string job_id;
  std::string channel;  // as the command received it
  std::string local_version;
  std::string remote_version;
  GameManifest manifest;
  CancellationToken token;
  LauncherSettings settings;         // the job's snapshot, taken when it started
  std::filesystem::path game_dir;    // the channel folder the job holds
  http::HttpClient client;           // the job's copy of the shared client
  async::BlockingExecutor blocking;  // where package files are hashed and read
  std::chrono::milliseconds head_timeout = kHeadTimeout;
  std::chrono::milliseconds tick_period{200};  // the step's progress at most this often
  std::shared_ptr<const async::AsyncClock> clock = async::steady_async_clock();  // the job's
};

// Applied: the package is in place and the manifest's files check out; the job records the
// version and sends the one "complete". NotApplicable: nothing was changed. Kind cancelled
// once the token is cancelled. The step sends its own status and progress events, never a
// final one.
using PatchStep = std::function<asio::awaitable<Result<PatchOutcome>>(PatchRequest)>;

// A pipeline without a patch step: not applicable, at once, with nothing changed.
asio::awaitable<Result<PatchOutcome>> apply_patch(PatchRequest request);

}  // namespace qhv::install
