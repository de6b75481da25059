#include "app/setup.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "commands/app_paths.h"
#include "config_sync/journal.h"
#include "http/messages.h"
#include "net/accelerators.h"
#include "launch/ea_app.h"
#include "settings/build_config.h"
#include "settings/settings_store.h"

namespace qhv::app {

namespace {

constexpr std::string_view kConfigFolderUnresolved = "无法获取应用配置目录";
constexpr std::string_view kSettingsLoadFailed = "加载 settings.json 失败，使用默认值: {}";
constexpr std::string_view kHttpClientFailed = "HTTP 客户端构建彻底失败";
constexpr std::string_view kLogFilterVariable = "SPDLOG_LEVEL";

std::unexpected<StartupFailure> stop(std::string message) {
  return std::unexpected(StartupFailure{std::move(message)});
}

}  // namespace

SetupHooks default_setup_hooks() {
  SetupHooks hooks;
  hooks.build_http = [](std::string user_agent, ProxyMode mode, HttpClientContext context) {
    return new_http_client_state(std::move(user_agent), std::move(mode), std::move(context));
  };
  hooks.make_secrets = [](const std::filesystem::path& folder) {
    return platform::make_secret_store({folder, platform::SecretService::WhenAvailable});
  };
  hooks.watch_accelerators = [](Application& app) {
    if (!app.runtime || !app.handle->platform.processes) return;
    net::AcceleratorWatch watch;
    watch.events = app.handle->events;
    watch.processes = app.handle->platform.processes;
    app.runtime->spawn(net::watch_accelerators(std::move(watch)));
  };
  // The whole search and start runs in one go on a worker; a failure is only logged.
  hooks.open_ea_app = [](Application& app) {
    app.runtime->spawn([](std::shared_ptr<const commands::AppHandle> handle) -> asio::awaitable<void> {
      launch::open_ea_app_at_startup(handle->platform);
      co_return;
    }(app.handle));
  };
  return hooks;
}

std::expected<void, StartupFailure> try_setup_app(Application& app, const SetupHooks& hooks) {
  commands::AppHandle& handle = *app.handle;
  const platform::Platform& platform = handle.platform;

  // 1-3. The folders. A log folder that cannot be resolved moves into the configuration
  // folder; folders that cannot be created make later file operations fail on their own.
  auto config_dir = commands::app_config_folder(*platform.known_folders, handle.identifier);
  if (!config_dir) return stop(std::string(kConfigFolderUnresolved));
  auto log_dir = commands::app_log_folder(*platform.known_folders, handle.identifier)
                     .value_or(*config_dir / "logs");
  std::error_code ignored;
  std::filesystem::create_directories(*config_dir, ignored);
  std::filesystem::create_directories(log_dir, ignored);

  // 4. File logging.
  log::LogOptions options;
  options.folder = log_dir;
  options.filter = platform.environment->get(kLogFilterVariable);
  options.clock = platform.clock;
  auto guard = log::start_file_logging(std::move(options));
  if (!guard) return stop(guard.error().display());
  app.log_guard = std::move(*guard);

  // 5. The start line.
  log::info("launcher", "QHV-CN launcher v{} starting", build_config::kVersion);

  // A configuration write that a crash cut short is finished before any command runs; a
  // failure is logged and tried again by the next configuration command.
  if (platform.files) (void)config_sync::recover_config_transaction(*platform.files, *config_dir);

  // 6. The settings; a file that cannot be loaded leaves the defaults in memory and the
  // file untouched.
  SettingsStore::Loaded loaded = SettingsStore::load(*config_dir);
  if (loaded.error) log::warn("launcher_app_lib", kSettingsLoadFailed, loaded.error->display());
  const ProxyMode stored_proxy =
      loaded.store->read([](const LauncherSettings& s) { return s.proxy_mode; });

  // 7. The shared HTTP client; when the stored proxy cannot be used, once more without one.
  // The settings keep their own proxy mode either way.
  HttpClientContext http_context;
  http_context.registry = platform.registry;
  http_context.environment = platform.environment;
  const std::string user_agent(http::messages::kUserAgent);
  auto http = hooks.build_http(user_agent, stored_proxy, http_context);
  if (!http) http = hooks.build_http(user_agent, ProxyMode::none(), http_context);
  if (!http) return stop(fmt::format("{}: {}", kHttpClientFailed, http.error().debug()));

  // 8-10. The application state, registered for the commands.
  auto state = std::make_shared<AppState>(new_app_state(std::move(loaded.store), std::move(*http)));
  app.state = state;

  // The page's AppKey store; without it the three AppKey commands answer an error.
  if (hooks.make_secrets) {
    auto secrets = hooks.make_secrets(*config_dir);
    if (secrets) {
      handle.secrets = std::move(*secrets);
    } else {
      log::warn("launcher_app_lib", "AppKey store unavailable: {}", secrets.error().display());
    }
  }

  // 11-12. The start-up tasks, detached.
  const bool launch_via_ea_app =
      state->settings->read([](const LauncherSettings& s) { return s.launch_via_ea_app; });
  if (launch_via_ea_app && hooks.open_ea_app) hooks.open_ea_app(app);
  if (hooks.watch_accelerators) hooks.watch_accelerators(app);
  return {};
}

void exit_startup_failure(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::_Exit(kStartupFailureStatus);
}

void setup_app(Application& app, const SetupHooks& hooks) {
  if (auto done = try_setup_app(app, hooks); !done) exit_startup_failure(done.error().message);
}

}  // namespace qhv::app
