// Package import: the offline import job.
#include "commands/area_rows.h"
#include "offline/offline_job.h"
#include "offline/offline_source.h"
#include "state/app_state.h"

namespace qhv::commands {

void add_offline_rows(Rows& t) {
  // verifyAfter is read and has no effect: no check follows an import.
  t.push_back(task("start_offline_import",
                   args(required("installRoot", json::read_string),
                        required("source", offline::read_offline_source),
                        required("verifyAfter", json::read_bool)),
                   [](const CommandEnv& env, std::string install_root, offline::OfflineSource source,
                      bool) -> Result<std::string> {
                     return offline::start_offline_import(
                         {env.app->events, env.app->runtime, env.app->blocking, env.state->jobs}, *env.state,
                         std::move(install_root), std::move(source));
                   }));
}

}  // namespace qhv::commands
