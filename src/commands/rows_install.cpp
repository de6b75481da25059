// Game installation: install, update and repair jobs, the update check, the channel's
// version text and the dashboard configuration.
#include "commands/area_rows.h"
#include "install/install.h"
#include "offline/patch.h"
#include "state/app_state.h"

namespace qhv::commands {

namespace {

// The install jobs reach the application through the job runner's host.
Result<std::string> start_install(const CommandEnv& env, install::InstallMode mode,
                                  std::string channel) {
  // The common body of the online install, update and repair commands, which differ only in the
  // mode they pass. The patch routine is plugged into the options here; the other options keep
  // their defaults.
  install::PipelineOptions options;
  options.apply_patch = offline::apply_patch;
  // A plain call, not an awaited one: the command answers with the returned text or error and does
  // not itself wait on the job.
  return install::start_install_job(
      {env.app->events, env.app->runtime, env.app->blocking, env.state->jobs}, *env.state,
      std::move(channel), mode, std::move(options));
}

// check_update reads build.txt on the blocking pool.
asio::awaitable<Result<install::UpdateCheckResult>> check_update_cmd(CommandEnv env,
                                                                     std::string channel) {
  // Named first: g++ 12 destroys class-type arguments inside a co_await expression twice.
  auto check = install::check_update(env.state->settings, env.state->http, env.app->blocking,
                            std::move(channel));
  // The awaitable is moved into co_await because it can be awaited only once; the by-value env
  // outlives the suspension.
  co_return co_await std::move(check);
}

// A plain function that returns the inner awaitable, not a coroutine. The env reference is read
// only while the arguments are built, before the return. Adding co_await here would turn it into a
// coroutine, and env would then have to be taken by value as in check_update_cmd.
asio::awaitable<Result<std::string>> channel_version(const CommandEnv& env, std::string channel) {
  return install::get_channel_version(env.state->settings, env.state->http, std::move(channel));
}

// Not a coroutine either, so the same rule holds for env. An omitted url is passed on as an empty
// optional.
asio::awaitable<Result<install::DashboardConfig>> dashboard_config(const CommandEnv& env,
                                                                   std::optional<std::string> url) {
  return install::fetch_dashboard_config_from(env.state->settings, env.state->http, std::move(url));
}

}  // namespace

void add_install_rows(Rows& t) {
  t.push_back(task("start_online_install", args(channel_arg()),
                   [](const CommandEnv& env, std::string channel) {
                     return start_install(env, install::InstallMode::OnlineInstall, std::move(channel));
                   }));
  t.push_back(task("start_update", args(channel_arg()),
                   [](const CommandEnv& env, std::string channel) {
                     return start_install(env, install::InstallMode::Update, std::move(channel));
                   }));
  t.push_back(task("start_repair", args(channel_arg()),
                   [](const CommandEnv& env, std::string channel) {
                     return start_install(env, install::InstallMode::Repair, std::move(channel));
                   }));
  // The functions in these last three rows are handed over without a lambda, so their parameters
  // after env must match the args(...) list directly.
  t.push_back(task("check_update", args(channel_arg()), check_update_cmd));
  t.push_back(task("get_channel_version", args(channel_arg()), channel_version));
  t.push_back(task("fetch_dashboard_config_cmd", args(optional("url", json::read_string)), dashboard_config));
}

}  // namespace qhv::commands
