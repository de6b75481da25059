// Launch options and the game start (not built yet: the rows read their arguments and
// answer not available).
#include "commands/area_rows.h"
#include "launch/selection.h"

namespace qhv::commands {

namespace {

auto selection_arg() {
  return required("selection", launch::read_selection_arg);
}

}  // namespace

void add_launch_rows(Rows& t) {
  t.push_back(pending_task(
      "launch_game_cmd",
      args(channel_arg(), selection_arg(), optional("installDirOverride", json::read_string))));
  // The catalogue, composition and checks are pure work on small values.
  t.push_back(pending_sync("get_launch_option_catalog", args()));
  t.push_back(pending_sync("compose_launch_args_cmd", args(selection_arg())));
  t.push_back(pending_sync("validate_launch_args_cmd", args(selection_arg())));
}

}  // namespace qhv::commands
