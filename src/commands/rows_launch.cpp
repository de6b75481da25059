// Launch options (catalogue, composition, checks) and the game start.
#include "commands/area_rows.h"
#include "launch/catalog.h"
#include "launch/game_launch.h"
#include "launch/launch_args.h"
#include "launch/selection.h"
#include "state/app_state.h"

namespace qhv::commands {

namespace {

auto selection_arg() {
  return required("selection", launch::read_selection_arg);
}

// The catalogue's JSON is made once and answered as it is, the same bytes on every call.
CommandRow catalog_row() {
  CommandRow row{"get_launch_option_catalog", RunsOn::Ui, Lane::Pool, {}, {}, {}, {}};
  row.run_sync = [](const CommandEnv&, const ArgSource&) {
    return CommandAnswer::resolved(launch::launch_option_catalog_json());
  };
  return row;
}

}  // namespace

void add_launch_rows(Rows& t) {
  t.push_back(task(
      "launch_game_cmd",
      args(channel_arg(), selection_arg(), optional("installDirOverride", json::read_string)),
      [](const CommandEnv& env, std::string channel, launch::LaunchOptionSelection selection,
         std::optional<std::string> install_dir_override) {
        launch::LaunchEnv launch_env{env.app->platform, env.state->settings, env.app->events,
                                     async::steady_async_clock()};
        return launch::launch_game(std::move(launch_env), std::move(channel), std::move(selection),
                                   std::move(install_dir_override));
      }));
  // The catalogue, composition and checks are pure work on small values.
  t.push_back(catalog_row());
  t.push_back(sync(
      "compose_launch_args_cmd", args(selection_arg()),
      [](const CommandEnv&, const launch::LaunchOptionSelection& selection)
          -> Result<std::vector<std::string>> { return launch::compose_launch_args(selection); }));
  t.push_back(sync("validate_launch_args_cmd", args(selection_arg()),
                   [](const CommandEnv&, const launch::LaunchOptionSelection& selection)
                       -> Result<std::vector<launch::LaunchArgIssue>> {
                     return launch::validate_launch_args(selection);
                   }));
}

}  // namespace qhv::commands
