#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/host/host.h"

int main() {
  std::ios::sync_with_stdio(false);
  const int status = qhv::app::run_host(std::cin, stdout);
  // Background tasks (jobs, watchers) end with the process rather than being awaited.
  std::fflush(nullptr);
  std::_Exit(status);
}
