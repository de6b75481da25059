// Starting jobs: the settings checks, one job per game folder, and the update decision with
// its patch attempt.
#include <regex>

#include "install/pipeline/job_log.h"
#include "state/job_control.h"
#include "pipeline_fixture.h"
#include "support/dispatch_call.h"
#include "support/recording_exit.h"

namespace qhv::test {
namespace {

using install::InstallMode;
using install::PatchOutcome;
using install::PatchRequest;

// Settings are checked before a job exists, so the caller gets the error directly and the page
// sees no events.
TEST_F(PipelineTest, start_refuses_missing_or_unusable_settings_before_making_a_job) {
  struct Case {
    std::string library_root;
    std::string mirror;
    ErrorKind kind;
    std::string message;
  };
  // Each row mends what stopped the row before it. The first lacks both values and reports the
  // library root, so the root is checked before the mirror; the third has a usable root and gets
  // as far as the mirror check.
  const Case cases[] = {
      {"", "", ErrorKind::Settings, "设置错误: 尚未配置安装根目录"},
      {"/games/游戏", "m.example", ErrorKind::InvalidPath, "路径无效: 安装根目录不能包含中文或非 ASCII 字符"},
      {library.path().string(), "", ErrorKind::Settings, "设置错误: 尚未配置镜像源域名"},
  };
  for (const Case& c : cases) {
    change_settings([&](LauncherSettings& s) {
      s.library_root = c.library_root;
      s.mirror_domain = c.mirror;
    });
    auto id = start(InstallMode::OnlineInstall);
    ASSERT_FALSE(id) << c.message;
    EXPECT_EQ(id.error().kind(), c.kind);
    EXPECT_EQ(id.error().display(), c.message);
  }
  // Checked once after all rows: a refused start must leave neither a job entry nor an event
  // behind.
  EXPECT_EQ(state.jobs->size(), 0u);
  EXPECT_TRUE(sink->events().empty());
}

// Spaces are neither empty nor outside ASCII, so start accepts them. The test asks only that the
// job ends and leaves open how.
TEST_F(PipelineTest, a_library_root_of_spaces_passes_the_checks) {
  change_settings([](LauncherSettings& s) { s.library_root = "   "; });
  auto id = start(InstallMode::OnlineInstall);
  ASSERT_TRUE(id);
  ASSERT_TRUE(wait_until_ended(*id));
}

TEST_F(PipelineTest, only_one_job_at_a_time_writes_a_game_folder) {
  // A manifest request without an answer keeps each job alive until it is cancelled, so its folder
  // stays taken for as long as the test needs.
  Route hangs;
  hangs.never_answer = true;
  mirror.route("/launcher/live_game/checksums.json", hangs);
  mirror.route("/launcher/pts/checksums.json", hangs);

  auto first = start(InstallMode::OnlineInstall, "LIVE");
  ASSERT_TRUE(first);
  // All three names lead to the same folder, live_game. The claim therefore has to be on the
  // folder, since comparing channel names would let "LIVE_GAME" in beside "LIVE".
  for (const char* same_folder : {"LIVE", "live", "LIVE_GAME"}) {
    for (InstallMode mode : {InstallMode::OnlineInstall, InstallMode::Update, InstallMode::Repair}) {
      auto again = start(mode, same_folder);
      ASSERT_FALSE(again) << same_folder;
      EXPECT_EQ(again.error().to_json_text(), R"({"kind":"other","message":"该频道已有任务正在进行"})");
    }
  }
  auto other = start(InstallMode::OnlineInstall, "PTS");
  ASSERT_TRUE(other);
  EXPECT_NE(*other, *first);
  // Two entries after nine refused starts: a refusal adds nothing to the job table.
  EXPECT_EQ(state.jobs->size(), 2u);

  // Cancelling one job leaves the other running; its folder is free once it has ended.
  ASSERT_TRUE(cancel_job(*state.jobs, *first));
  ASSERT_TRUE(wait_until_ended(*first));
  EXPECT_EQ(final_event(*first)["phase"], "cancelled");
  EXPECT_TRUE(state.jobs->find(*other));
  // Starting on LIVE again works only because the first job has ended and given up its folder. PTS
  // is still running at this point.
  auto later = start(InstallMode::Repair, "LIVE");
  ASSERT_TRUE(later);
  // Both remaining jobs wait for answers that never come, so without these cancels the waits below
  // could not succeed.
  ASSERT_TRUE(cancel_job(*state.jobs, *later));
  ASSERT_TRUE(cancel_job(*state.jobs, *other));
  ASSERT_TRUE(wait_until_ended(*later));
  ASSERT_TRUE(wait_until_ended(*other));
}

// Start does not judge the channel name. An empty one gives the address /launcher/ with nothing
// after it, and the run fails there with a 404. The log line has two spaces in a row where the
// name would stand.
TEST_F(PipelineTest, an_empty_channel_is_accepted_and_the_run_decides) {
  auto id = start(InstallMode::OnlineInstall, "");
  ASSERT_TRUE(id);
  ASSERT_TRUE(wait_until_ended(*id));
  EXPECT_EQ(final_event(*id)["reason"], "网络错误: checksums.json 返回 HTTP 404");
  EXPECT_TRUE(logged(*id, "频道  (元数据 game_url=https://" + mirror_domain(mirror) + "/launcher/)"));
}

// Sets up an update that qualifies for a patch: patch strategy, a dashboard that names version
// 1.0.0, and a recorded 0.9.0-live older than the published 1.0.0-live. Tests choose the patch
// step's answer with patch_answers and read from seen what it was asked.
class PatchUpdateTest : public PipelineTest {
 protected:
  PatchUpdateTest() {
    publish({{.path = "qvgame.exe", .content = "game"}});
    set_dashboard("v1.0.0");
    change_settings([&](LauncherSettings& s) {
      s.update_strategy = UpdateStrategy::Patch;
      s.dashboard_api_url = mirror.url("/dash");
      s.channels["LIVE"] = PerChannelState{true, "0.9.0-live", "", {}};
    });
  }
  // May be called again within a test; the new route takes the place of the old one, so the next
  // run reads the new version.
  void set_dashboard(const std::string& game_version) {
    Route dash;
    dash.body = nlohmann::json({{"code", "0000"}, {"data", {{"game_version", game_version}}}}).dump();
    mirror.route("/dash", dash);
  }
  // Replaces the patch step with one that records its request, optionally sends a status
  // event of its own, and answers `outcome`.
  void patch_answers(Result<PatchOutcome> outcome, bool sends_status = false) {
    // The captures live in the lambda object and not in the coroutine frame, so whatever holds
    // this step has to outlive the awaitable it returns. The request is taken by value and so
    // lives in the frame.
    options.apply_patch = [this, outcome, sends_status](PatchRequest r) -> asio::awaitable<Result<PatchOutcome>> {
      seen.push_back({r.channel, r.local_version, r.remote_version});
      if (sends_status) {
        install::emit_job_progress(*r.events, r.job_id, install::JobPhase::of(install::PhaseKind::Downloading));
      }
      co_return outcome;
    };
  }
  // One row per call: channel, local version, remote version. An empty list proves that the patch
  // step was not reached.
  std::vector<std::vector<std::string>> seen;
};

TEST_F(PatchUpdateTest, an_applied_patch_is_recorded_and_ends_the_run_with_one_completion) {
  patch_answers(PatchOutcome::applied("1.0.0-live"), true);
  const std::string id = run_job(InstallMode::Update);
  // The step's own status event, then the job's one final event.
  EXPECT_EQ(phases(id), (std::vector<std::string>{"preparing", "fetching_manifest", "downloading", "complete"}));
  EXPECT_EQ(final_event(id)["phase"], "complete");
  // The dashboard says "v1.0.0", but the step is asked for "1.0.0-live", the form used by the
  // manifest, so the two can be compared.
  EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{"LIVE", "0.9.0-live", "1.0.0-live"}}));
  EXPECT_TRUE(logged(id, "尝试应用补丁包: 0.9.0-live → 1.0.0-live"));
  EXPECT_EQ(log_lines(id).back(), "补丁包应用完成 ✓");
  EXPECT_EQ(file_requests(mirror), 1u);  // the dashboard, nothing else
  // A patched update writes the same kind of record as a full install, in memory and in
  // settings.json, although no game file was downloaded.
  const PerChannelState recorded = settings().channels.at("LIVE");
  EXPECT_EQ(recorded.version, "1.0.0-live");
  EXPECT_TRUE(recorded.installed);
  EXPECT_NE(read_text(config.path() / "settings.json").find("1.0.0-live"), std::string::npos);
}

TEST_F(PatchUpdateTest, not_applicable_or_a_failed_patch_falls_back_to_the_full_check) {
  struct Case {
    Result<PatchOutcome> outcome;
    std::string line;
  };
  // Finding no patch and failing to apply one differ only in the log line. In both cases the run
  // goes on to the full check and completes.
  const Case cases[] = {
      {PatchOutcome::not_applicable(), "未找到匹配的补丁包路径，回退到完整校验"},
      {fail(LauncherError::http("boom")), "补丁包应用失败: 网络错误: boom — 回退到完整校验"},
  };
  for (const Case& c : cases) {
    patch_answers(c.outcome);
    const std::string id = run_job(InstallMode::Update);
    EXPECT_EQ(final_event(id)["phase"], "complete");
    EXPECT_TRUE(logged(id, c.line));
    EXPECT_TRUE(logged(id, "安装完成 ✓"));
    // The fallback has recorded 1.0.0-live and filled the folder. Putting both back gives the next
    // row the same starting point, with an update still to do.
    change_settings([](LauncherSettings& s) { s.channels["LIVE"].version = "0.9.0-live"; });
    fs::remove_all(game_dir());
  }
}

TEST_F(PatchUpdateTest, a_pipeline_without_a_patch_step_falls_back_to_the_full_check) {
  // patch_answers is not called here, so the options hold no step of the test's own. The run logs
  // the same line as for a step that finds no matching patch.
  const std::string id = run_job(InstallMode::Update);
  EXPECT_TRUE(logged(id, "未找到匹配的补丁包路径，回退到完整校验"));
  EXPECT_EQ(final_event(id)["phase"], "complete");
}

TEST_F(PatchUpdateTest, a_cancelled_patch_ends_the_run_cancelled_without_the_cancel_line) {
  // Cancellation arrives as an error like any other failure of the step, but it must end the run
  // instead of starting the full check.
  patch_answers(fail(LauncherError::cancelled()));
  const std::string id = run_job(InstallMode::Update);
  EXPECT_EQ(phases(id), (std::vector<std::string>{"preparing", "fetching_manifest", "cancelled"}));
  EXPECT_FALSE(logged(id, "用户取消安装"));
}

TEST_F(PatchUpdateTest, dashboard_version_problems_fail_the_run) {
  struct Case {
    std::string game_version;
    std::string reason;
  };
  // The blank version counts as empty once trimmed. The second row is read as 1.0.1-live and then
  // compared with the manifest's 1.0.0-live; a dashboard that is ahead of the manifest stops the
  // update.
  const Case cases[] = {
      {"   ", "清单错误: 社区服版本号为空"},
      {"1.0.1", "清单错误: 社区版本 1.0.1-live 与 checksums.json 版本 1.0.0-live 不一致，请先同步目标清单"},
  };
  for (const Case& c : cases) {
    set_dashboard(c.game_version);
    const std::string id = run_job(InstallMode::Update);
    EXPECT_EQ(final_event(id)["reason"], c.reason);
  }
  // An install treats this 404 as a reason to use the mirror. Here the target version depends on
  // the answer, so the run fails.
  change_settings([&](LauncherSettings& s) { s.dashboard_api_url = mirror.url("/no-dashboard"); });
  const std::string id = run_job(InstallMode::Update);
  EXPECT_EQ(final_event(id)["reason"], "网络错误: 数据面板返回 HTTP 404");
  // Each of the three problems has to stop the run before the patch step is called.
  EXPECT_TRUE(seen.empty());
}

TEST_F(PatchUpdateTest, repair_never_asks_the_dashboard_for_a_version) {
  patch_answers(PatchOutcome::applied("1.0.0-live"));
  // Without a dashboard address any version lookup would have nowhere to go, so completing shows
  // that repair skips it, even with the patch strategy set.
  change_settings([&](LauncherSettings& s) { s.dashboard_api_url = ""; });
  const std::string id = run_job(InstallMode::Repair);
  EXPECT_EQ(final_event(id)["phase"], "complete");
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace qhv::test

namespace qhv::test {
namespace {

// The page's view: the command table reads "channel", starts the job and answers its id.
TEST_F(PipelineTest, the_start_commands_answer_a_job_id_and_report_through_events) {
  publish({{.path = "qvgame.exe", .content = "game"}});
  auto app = std::make_shared<commands::AppHandle>(rt.blocking_executor(),
                                                    std::make_shared<test::RecordingAppExit>());
  app->runtime = rt.executor();
  // The commands report into the fixture's sink, which is where final_event looks for the outcome.
  app->events = sink;
  // The copy has to share its job table and settings with the fixture's state, because the waits
  // and the settings change below go through the fixture.
  auto shared_state = std::make_shared<AppState>(state);
  auto call = [&](std::string name, std::string_view args) {
    return dispatch_and_wait({app, shared_state}, std::move(name), args);
  };

  int n = 0;
  // All three commands work on the LIVE folder, so each job must have ended before the next
  // starts, or that start would be refused.
  for (const char* name : {"start_online_install", "start_repair", "start_update"}) {
    auto answer = call(name, R"({"channel":"LIVE"})");
    ASSERT_TRUE(answer.ok) << name << " " << answer.json;
    const std::string id = nlohmann::json::parse(answer.json);
    // The text form of a random UUID: the third group starts with the version digit 4, the fourth
    // with 8, 9, a or b for the variant.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    ASSERT_TRUE(wait_until_ended(id));
    EXPECT_EQ(final_event(id)["phase"], "complete");
    ++n;
  }
  EXPECT_EQ(n, 3);

  change_settings([](LauncherSettings& s) { s.mirror_domain.clear(); });
  auto refused = call("start_online_install", R"({"channel":"LIVE"})");
  EXPECT_FALSE(refused.ok);
  // The refusal crosses the command table as JSON with the error's kind and full message, so the
  // page can tell a settings problem from other errors.
  EXPECT_EQ(refused.json, R"({"kind":"settings","message":"设置错误: 尚未配置镜像源域名"})");
}

}  // namespace
}  // namespace qhv::test
