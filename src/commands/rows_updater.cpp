// Launcher self-update: the installer the dashboard names, downloaded and handed to the
// helper script; on success the process ends and the call gets no answer.
#include "commands/area_rows.h"
#include "state/app_state.h"
#include "updater/self_update.h"

namespace qhv::commands {

void add_updater_rows(Rows& t) {
  t.push_back(task("download_and_apply_update", args(required("url", json::read_string)),
                   [](CommandEnv env, std::string url) -> asio::awaitable<Status> {
                     updater::SelfUpdateEnv update{env.app->events, env.app->platform, env.app->exit,
                                                   env.state, {}, env.app->blocking};
                     auto run = updater::download_and_apply_update(std::move(update), std::move(url));
                     co_return co_await std::move(run);
                   }));
}

}  // namespace qhv::commands
