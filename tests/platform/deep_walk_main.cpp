// A child for the folder walk's memory test: makes a chain of `depth` empty folders named
// "d" in the given folder (step by step, since its path outgrows what one call may name),
// walks it, writes the number of items walked (or the walk's error) and removes the chain.
// Arguments: the folder, the depth.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/DirectoryWalk.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc != 3) return 2;
  const fs::path folder = argv[1];
  const long depth = std::strtol(argv[2], nullptr, 10);
  fs::current_path(folder);
  for (long i = 0; i < depth; ++i) {
    fs::create_directory("d");
    fs::current_path("d");
  }
  fs::current_path(folder);

  std::string answer;
  long items = 0;
  const auto walk = qhv::platform::walk_directory(folder / "d");
  for (;;) {
    auto item = walk->next();
    if (!item) {
      answer = item.error().text().substr(0, 200);
      break;
    }
    if (!*item) {
      answer = std::to_string(items);
      break;
    }
    ++items;
  }

  // From the deepest folder's parent back up, each folder once it is empty.
  for (long i = 1; i < depth; ++i) fs::current_path("d");
  for (long i = 0; i < depth; ++i) {
    fs::remove("d");
    if (i + 1 < depth) fs::current_path("..");
  }
  std::fputs(answer.c_str(), stdout);
  return 0;
}
