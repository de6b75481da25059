// Launcher self-update (not built yet: the row reads its argument and answers not available).
#include "commands/area_rows.h"

namespace qhv::commands {

void add_updater_rows(Rows& t) {
  t.push_back(pending_task("download_and_apply_update", args(required("url", json::read_string))));
}

}  // namespace qhv::commands
