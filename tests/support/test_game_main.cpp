// qhv-test-game: the game of the launch tests. Writes each argument as "[arg]" on a line of
// its own into args.txt in the working folder (UTF-8), prints a line and exits with 3.
#include <cstdio>
#include <fstream>

#include "platform/Environment.h"

int main(int argc, char** argv) {
  std::ofstream out("args.txt", std::ios::binary);
  for (const std::string& arg : qhv::platform::process_arguments(argc, argv)) out << '[' << arg << "]\n";
  std::puts("noise");
  return 3;
}
