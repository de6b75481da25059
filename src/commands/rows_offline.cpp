// Package import (not built yet: the rows read their arguments and answer not available).
#include "commands/area_rows.h"
#include "offline/offline_source.h"

namespace qhv::commands {

void add_offline_rows(Rows& t) {
  t.push_back(pending_task("start_offline_import",
                           args(required("installRoot", json::read_string),
                                required("source", offline::read_offline_source),
                                required("verifyAfter", json::read_bool))));
}

}  // namespace qhv::commands
