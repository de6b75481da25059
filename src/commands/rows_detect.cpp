// Existing installs and install paths (not built yet: the rows read their arguments and
// answer not available).
#include "commands/area_rows.h"

namespace qhv::commands {

void add_detect_rows(Rows& t) {
  t.push_back(pending_task("detect_existing_qhv", args()));
  t.push_back(pending_task("auto_adopt_existing_install", args()));
  // Volumes and folders are read from disk: off the UI thread.
  t.push_back(pending_blocking("suggest_install_path", args()));
  t.push_back(pending_blocking("validate_install_path", args(required("path", json::read_string))));
}

}  // namespace qhv::commands
