// A job's install record against the page's whole-object settings save.
#include "settings/settings_file.h"
#include "commands/settings_commands.h"
#include "pipeline_fixture.h"

namespace qhv::test {
namespace {

using install::InstallMode;

TEST_F(PipelineTest, a_page_save_made_before_the_job_ended_keeps_the_install_record_the_job_wrote) {
  publish({{.path = "qvgame.exe", .content = "game"}}, "1.0.0-live");
  LauncherSettings page_view = commands::load_settings(*state.settings);  // the page's copy, before the job

  const std::string id = run_job(InstallMode::OnlineInstall);
  ASSERT_EQ(final_event(id)["phase"], "complete");

  // A change the player made while the job ran reaches the back end only now.
  page_view.download_hd_textures = true;
  ASSERT_TRUE(rt.block_on(commands::save_settings(state, rt.blocking_executor(), page_view)).has_value());

  const LauncherSettings s = settings();
  EXPECT_TRUE(s.download_hd_textures);
  ASSERT_TRUE(s.channels.contains("LIVE"));
  EXPECT_TRUE(s.channels.at("LIVE").installed);
  EXPECT_EQ(s.channels.at("LIVE").version, "1.0.0-live");
  auto on_disk = load_settings_file(config.path());
  ASSERT_TRUE(on_disk.has_value());
  EXPECT_EQ(*on_disk, s);

  // Once the page has read the record, its save is taken as it comes.
  LauncherSettings fresh = commands::load_settings(*state.settings);
  fresh.channels.clear();
  ASSERT_TRUE(rt.block_on(commands::save_settings(state, rt.blocking_executor(), fresh)).has_value());
  EXPECT_TRUE(settings().channels.empty());
}

}  // namespace
}  // namespace qhv::test
