// The one-time initialisation before any command is served: folders, file logging,
// settings, the shared HTTP client, the application state and the start-up tasks.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/application.h"
#include "core/error.h"
#include "http/http_state.h"
#include "platform/SecretStore.h"
#include "settings/proxy_mode.h"

namespace qhv::app {

// What setup uses that tests replace.
struct SetupHooks {
  // The shared HTTP client for a proxy mode (new_http_client_state by default).
  std::function<Result<HttpClientState>(std::string user_agent, ProxyMode mode,
                                        HttpClientContext context)>
      build_http;
  // The page's AppKey store in the configuration folder (make_secret_store by default).
  std::function<Result<std::unique_ptr<platform::SecretStore>>(const std::filesystem::path&)>
      make_secrets;
  // The start-up tasks, each started detached on the run time: the EA app when the settings
  // ask for it, and the accelerator watcher always. Empty while their subsystems are absent
  // (the EA app's, for now).
  std::function<void(Application&)> open_ea_app;
  std::function<void(Application&)> watch_accelerators;
};

// The hooks of the real program.
SetupHooks default_setup_hooks();

// A failure that ends start-up; `message` is the text for the standard error output.
struct StartupFailure {
  std::string message;
};

// Runs every step; the application's handle must hold the platform, identifier and run time.
std::expected<void, StartupFailure> try_setup_app(Application& app, const SetupHooks& hooks);

// try_setup_app, ending the process with status 101 when start-up cannot go on.
void setup_app(Application& app, const SetupHooks& hooks = default_setup_hooks());

// The exit status of every abnormal end of start-up.
inline constexpr int kStartupFailureStatus = 101;

// Writes `message` to the standard error output and ends the process with status 101.
[[noreturn]] void exit_startup_failure(std::string_view message);

}  // namespace qhv::app
