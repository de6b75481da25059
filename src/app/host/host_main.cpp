#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "app/host/host.h"
#include "commands/command_table.h"
#include "platform/Environment.h"

int main(int argc, char** argv) {
  qhv::platform::use_binary_standard_streams();
  if (argc == 2 && std::string_view(argv[1]) == "--list-commands") {
    // The command table as data, for the check against the page's contract.
    const auto table = qhv::commands::describe_command_table(qhv::commands::command_table());
    std::cout << table.dump(2) << '\n';
    return std::cout.good() ? 0 : 1;
  }
  if (argc > 1) {
    std::cerr << "usage: " << argv[0] << " [--list-commands]\n";
    return 2;
  }
  std::ios::sync_with_stdio(false);
  const int status = qhv::app::run_host(std::cin, stdout);
  // Background tasks (jobs, watchers) end with the process rather than being awaited.
  std::fflush(nullptr);
  std::_Exit(status);
}
