// The writer's child program killed at random moments of a configuration write, then the
// recovery the next configuration command runs: every file all old or all new, no side file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "config_sync/journal.h"
#include "config_write_fixture.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "support/test_child.h"

namespace qhv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class KilledConfigWrite : public ::testing::Test {
 protected:
  fs::path root() const { return dir.path() / "saved"; }
  fs::path journal() const { return dir.path() / "config"; }

  void lay_out_old_files() const {
    fs::remove_all(root());
    for (const auto& [path, bytes] : config_write::old_files(root())) {
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << bytes;
    }
  }

  // Every file below the test's folder with its bytes: the journal and side files included.
  std::map<fs::path, std::string> files() const {
    std::map<fs::path, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      if (!entry.is_directory()) out[entry.path()] = read_text(entry.path());
    }
    return out;
  }

  std::unique_ptr<TestChild> start() const {
    return std::make_unique<TestChild>(ChildStart{
        .argv = {QHV_CONFIG_WRITE_EXE, utf8_path(journal()), utf8_path(root())}, .io = ChildIo::Pipes});
  }

  // Lets the child take `steps` steps (all of them when none), one byte at a time; answers
  // how many it asked for.
  static std::size_t let_run(TestChild& child, std::optional<std::size_t> steps) {
    std::size_t asked = 0;
    while (!steps || asked < *steps) {
      const std::string got = child.read(10s);
      if (got != "+") {
        EXPECT_EQ(got, "d") << "after " << asked << " steps";
        break;
      }
      ++asked;
      if (!child.write("g", 10s)) break;
    }
    return asked;
  }

  // A killed process leaves its writes in the page cache: a folder in memory does as well.
  TempDir dir{fast_temp_base()};
};

TEST_F(KilledConfigWrite, a_write_killed_at_random_moments_is_recovered_all_old_or_all_new) {
  lay_out_old_files();
  const std::size_t steps = [&] {
    auto child = start();
    const std::size_t all = let_run(*child, std::nullopt);
    EXPECT_EQ(child->wait(10s).code, 0);
    return all;
  }();
  ASSERT_EQ(files(), config_write::new_files(root()));
  ASSERT_GT(steps, 10u);

  const auto before = config_write::old_files(root());
  const auto after = config_write::new_files(root());
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> pick(1, steps);
  const auto real = platform::make_system_file_system();
  for (int run = 0; run < 50; ++run) {
    lay_out_old_files();
    const std::size_t granted = pick(random);
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", run " << run << ", killed in step " << granted);
    auto child = start();
    ASSERT_EQ(let_run(*child, granted), granted);
    // Killed while it takes its last granted step, or waits for the next; only after the
    // last step of all may it have ended on its own.
    const ChildExit exit = child->wait(0ms);
    if (granted < steps) {
      EXPECT_FALSE(exit.ended);
    }
    ASSERT_TRUE(config_sync::recover_config_transaction(*real, journal()));
    const auto recovered = files();
    EXPECT_TRUE(recovered == before || recovered == after) << ::testing::PrintToString(recovered);
  }
}

}  // namespace
}  // namespace qhv::test
