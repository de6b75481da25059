/*
 * Checks the page's address against a freshly fetched dashboard body, downloads the installer and
 * hands it to the helper script. The public call passes the work to a shared run_or_join, so that
 * calls made at the same time share one run. Within a run, the offer and the paths are tested
 * before the download, and the exit is requested only after the helper has started. A failure at
 * any step before that returns its error and leaves the launcher open.
 */
#include "updater/self_update.h"

#include <fmt/format.h>

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/unicode.h"
#include "install/install.h"
#include "updater/download.h"
#include "updater/helper.h"
#include "updater/messages.h"
#include "updater/update_script.h"

namespace qhv::updater {

namespace {

namespace fs = std::filesystem;

bool is_https(std::string_view url) { return url.size() >= 8 && ascii_iequals(url.substr(0, 8), "https://"); }

// Accepts exactly 64 hex digits and lowers them, because the download compares digests as text.
std::optional<std::string> sha256_text(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return std::nullopt;
  }
  return ascii_lower(text);
}

LauncherError unreadable_dashboard(std::string_view reason) {
  return LauncherError::http(fmt::format(install::msg::kDashboardParseFailed, reason));
}

// Waits until the process ends: the exit is on its way and no answer may follow.
asio::awaitable<void> wait_for_exit() {
  // The latest possible time point stands for no end. Redirecting the error keeps a failed wait
  // from throwing, and the loop below arms the timer again should a wait return.
  asio::steady_timer forever(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
  std::error_code ignored;
  co_await forever.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  for (;;) {
    forever.expires_at(asio::steady_timer::time_point::max());
    co_await forever.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
}

asio::awaitable<Status> run_update(SelfUpdateEnv env, std::string url) {
  // One token serves both the dashboard fetch and the download.
  const async::CancellationToken cancel;
  env.limits.dashboard.cancel = cancel;
  const std::string dashboard_url =
      env.state->settings->read([](const LauncherSettings& s) { return s.dashboard_api_url; });
  http::HttpClient client = co_await current_http_client(*env.state);

  // The address comes from the dashboard, never from the page alone.
  auto fetch = install::fetch_dashboard_body(client, dashboard_url, env.limits.dashboard);
  QHV_CO_TRY_ASSIGN(std::string body, co_await std::move(fetch));
  QHV_CO_TRY_ASSIGN(UpdateOffer offer, update_offer_from_body(body));
  // A byte comparison without normalising: a changed case or a trailing slash is already a
  // different address.
  if (url != offer.url) co_return fail(LauncherError::other(std::string(msg::kUrlNotOffered)));
  // Both addresses must be https, or the offer must carry a digest. An http installer address with
  // a digest goes on; without one it ends here.
  if ((!is_https(url) || !is_https(dashboard_url)) && !offer.sha256) {
    co_return fail(LauncherError::other(std::string(msg::kHttpsOnly)));
  }

  // Every path the script will name is checked before anything is downloaded.
  QHV_CO_TRY_ASSIGN(fs::path temp, env.platform.known_folders->temp_dir());
  const fs::path folder = temp / msg::kDownloadFolder;
  const std::string file_name = installer_file_name(url);
  // Only the verdict matters here. The helper converts the same path again when it writes the
  // script.
  QHV_CO_TRY(scriptable_path_text(folder / file_name));
  auto exe = env.platform.spawner->current_exe();
  if (!exe) {
    co_return fail(LauncherError::other(fmt::format(msg::kExePathUnknown, exe.error().text())));
  }
  QHV_CO_TRY(scriptable_path_text(*exe));

  DownloadRequest request{.events = env.events,
                          .client = std::move(client),
                          .url = url,
                          .folder = folder,
                          .file_name = file_name,
                          .sha256 = offer.sha256,
                          .files = env.platform.files,
                          .clock = env.limits.clock,
                          .progress_interval = env.limits.progress_interval,
                          .stall_timeout = env.limits.stall_timeout,
                          .cancel = cancel,
                          .blocking = env.blocking};
  // Named before the co_await, as the note on g++ 12 in runtime.h asks.
  auto download = download_installer(std::move(request));
  QHV_CO_TRY_ASSIGN(fs::path installer, co_await std::move(download));

  QHV_CO_TRY(spawn_update_helper({env.platform.known_folders, env.platform.spawner}, installer));
  // Comes after the helper's start, since a launcher that ended earlier would leave nobody to run
  // the installer.
  env.exit->request_exit(0);
  co_await wait_for_exit();
  co_return Status{};
}

}  // namespace

Result<UpdateOffer> update_offer_from_body(std::string_view body) {
  QHV_TRY_ASSIGN(install::DashboardConfig config, install::dashboard_config_from_body(body));
  UpdateOffer offer{config.launcher_update_url, std::nullopt};
  const auto& digest = config.launcher_update_sha256;
  // A missing digest and an empty text both mean none was offered. Any other value must parse, so
  // a malformed digest is an error and does not pass as an offer without one.
  if (!digest || (digest->is_text && digest->text.empty())) return offer;
  offer.sha256 = digest->is_text ? sha256_text(digest->text) : std::nullopt;
  if (!offer.sha256) return fail(unreadable_dashboard("launcher_update_sha256 is not a SHA-256"));
  return offer;
}

asio::awaitable<Status> download_and_apply_update(SelfUpdateEnv env, std::string url) {
  if (url.empty()) co_return fail(LauncherError::other(std::string(msg::kUrlEmpty)));
  // Copied out first, because the next line moves `env` away.
  auto shared = env.state->self_update;
  // Each call of the lambda copies `env` and `url` into the coroutine's parameters, so the run
  // does not depend on the lambda's lifetime.
  auto run = [env = std::move(env), url = std::move(url)]() { return run_update(env, url); };
  co_return co_await shared->run_or_join(std::move(run));
}

}  // namespace qhv::updater
