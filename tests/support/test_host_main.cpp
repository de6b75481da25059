// The headless host for end-to-end tests over loopback HTTPS: the real back end, whose
// shared client also trusts the test CA named by QHV_TEST_CA_FILE, and whose folders come
// from its environment on every system (test_host_platform.h).
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/host/host.h"
#include "platform/Environment.h"
#include "support/test_host_platform.h"

int main() {
  qhv::platform::use_binary_standard_streams();
  qhv::app::HostOptions options;
  const char* ca = std::getenv("QHV_TEST_CA_FILE");
  auto build = options.hooks.build_http;
  options.hooks.build_http = [build, ca = std::string(ca ? ca : "")](std::string user_agent, qhv::ProxyMode mode,
                                                                     qhv::HttpClientContext context) {
    if (!ca.empty()) context.ca_file = ca;
    return build(std::move(user_agent), std::move(mode), std::move(context));
  };
  options.make_platform = qhv::test::test_host_platform;
  // A smaller bound of unanswered request bytes, so that a test shows the host holding back.
  if (const char* bound = std::getenv("QHV_TEST_HOST_UNANSWERED_BYTES")) {
    options.max_unanswered_bytes = std::strtoull(bound, nullptr, 10);
  }
  std::ios::sync_with_stdio(false);
  const int status = qhv::app::run_host(std::cin, stdout, std::move(options));
  std::fflush(nullptr);
  std::_Exit(status);
}
