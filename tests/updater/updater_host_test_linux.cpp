// Linux has no Script Host: the call ends with that error while the launcher goes on
// answering.
#include "updater_host_test.h"

namespace qhv::updater {
namespace {

TEST_F(UpdaterHost, the_download_completes_and_linux_reports_no_script_host) {
  offer(test::LoopbackServer::pattern(300'000));
  test::HostProcess host(env_);
  const Run run = run_update(host);
  ASSERT_TRUE(run.answer) << "the host went quiet";
  EXPECT_EQ((*run.answer)["id"], 1);
  EXPECT_EQ((*run.answer)["error"],
            (json{{"kind", "other"}, {"message", "启动更新助手失败: 此系统没有 Windows Script Host"}}))
      << run.answer->dump();
  expect_downloaded_and_script_written(run);

  // Still running.
  auto version = host.request(R"({"id":2,"cmd":"get_launcher_version","args":{}})");
  EXPECT_EQ(version["id"], 2);
  EXPECT_EQ(version["ok"], true) << version.dump();
  host.close_input();
  EXPECT_EQ(host.wait(), 0);
}

}  // namespace
}  // namespace qhv::updater
