// The kill tests' child: one configuration write over real files (config_write_fixture.h),
// in step with its parent. Before each file operation it writes '+' and waits for one byte
// on its input; 'd' once the write has answered. Arguments: the journal folder, the root.
#include <cstdio>
#include <cstdlib>

#include "config_sync/writer.h"
#include "config_write_fixture.h"
#include "core/paths.h"
#include "support/fake_file_system.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::filesystem::path journal = qhv::path_from_utf8(argv[1]);
  const std::filesystem::path root = qhv::path_from_utf8(argv[2]);
  qhv::test::FailingFileSystem files;
  files.before_each_call = [](qhv::test::FailingFileSystem::Op) {
    std::fputc('+', stdout);
    std::fflush(stdout);
    if (std::fgetc(stdin) == EOF) std::_Exit(3);
  };
  const auto written = qhv::config_sync::write_config_files_atomically(files, journal, qhv::test::config_write::writes(root));
  std::fputc('d', stdout);
  std::fflush(stdout);
  return written ? 0 : 1;
}
