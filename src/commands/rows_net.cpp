// Connectivity tools: accelerators, probes and the proxy switch (not built yet: the rows
// read their arguments and answer not available).
#include "commands/area_rows.h"
#include "http/proxy_mode.h"

namespace qhv::commands {

void add_net_rows(Rows& t) {
  // The process list is read from the system: off the UI thread.
  t.push_back(pending_blocking("detect_accelerators_cmd", args()));
  t.push_back(pending_task(
      "ping_host", args(required("host", json::read_string), required("port", json::read_u16),
                        optional("timeoutMs", json::read_u64))));
  t.push_back(pending_task("test_proxy", args(optional("overrideDomain", json::read_string))));
  t.push_back(pending_task("set_proxy_mode", args(required("mode", read_proxy_mode))));
}

}  // namespace qhv::commands
