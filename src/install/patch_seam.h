// The patch step of an update: a version-to-version patch package applied instead of the
// full check. The package handling lives with the package import; until it is part of the
// build, the step answers that there is no patch path and the update checks every file.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "core/events.h"
#include "install/manifest.h"
#include "state/app_state.h"
#include "state/cancellation.h"

namespace qhv::install {

enum class PatchOutcome { Applied, NoPatchPath };

struct PatchRequest {
  std::shared_ptr<EventSink> events;
  AppState state;
  std::string job_id;
  std::string channel;  // as the command received it
  std::string local_version;
  std::string remote_version;
  GameManifest manifest;
  CancellationToken token;
};

// Applied: the package is in place, the channel recorded and "complete" sent by the step
// itself. NoPatchPath: nothing was changed. Kind cancelled once the token is cancelled.
using PatchStep = std::function<asio::awaitable<Result<PatchOutcome>>(PatchRequest)>;

// The step of this build: no patch path, at once, with nothing changed.
asio::awaitable<Result<PatchOutcome>> apply_patch(PatchRequest request);

}  // namespace qhv::install
