// The accelerator table and scan, and the watcher on a manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/log.h"
#include "net/accelerators.h"
#include "async/runtime.h"
#include "support/eventually.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"

namespace qhv::net {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Checks the accelerator table, the scan over process names and the periodic watcher against fake
// process lists. The scan tests pass literal lists to match_accelerators or detect_accelerators
// and compare names, process names and pids, mostly as serialised JSON. The watcher tests run
// watch_accelerators on a one-thread runtime with a manual clock: a test changes the list while
// the watcher sleeps, moves the clock on by a period, and waits until the watcher sleeps again
// before it looks at the recorded events. That wait hands control from one thread to the other, so
// a new test must change the list only after it.
std::vector<platform::ProcessInfo> procs(std::initializer_list<std::pair<std::uint32_t, std::string>> list) {
  std::vector<platform::ProcessInfo> out;
  for (const auto& [pid, name] : list) out.push_back({pid, name, {}});
  return out;
}

// Goes through the same JSON conversion as the scan's own results, so expected and actual values
// share key names and order. The literal text of an entry is pinned separately, in
// entries_are_written_with_their_keys_in_order.
Json entry(std::string name, std::string process, std::uint32_t pid) {
  return Json(AcceleratorEntry{std::move(name), std::move(process), pid});
}

TEST(AcceleratorScan, every_fragment_names_its_product) {
  // The built-in table as the product list gives it, fragment by fragment.
  const std::vector<std::pair<std::string, std::string>> fragments = {
      {"netease_uu", "UU加速器"},     {"uuwebview", "UU加速器"},       {"uubooster", "UU加速器"},
      {"qiyou", "奇游加速器"},        {"qygame", "奇游加速器"},        {"qyjsq", "奇游加速器"},
      {"xunyou", "迅游加速器"},       {"xyjsq", "迅游加速器"},         {"leitingjsq", "雷神加速器"},
      {"leishen", "雷神加速器"},      {"thunderacc", "雷神加速器"},    {"dolphinacc", "海豚加速器"},
      {"haitunjsq", "海豚加速器"},    {"qqgameacc", "腾讯网游加速器"}, {"tencentacc", "腾讯网游加速器"},
      {"wegameacc", "腾讯网游加速器"}, {"akjsq", "AK加速器"},           {"akacc", "AK加速器"},
      {"akjiasu", "AK加速器"},        {"vkjsq", "VK加速器"},           {"vkacc", "VK加速器"},
      {"vkjiasu", "VK加速器"},        {"pandagame", "熊猫加速器"},     {"xiongmao_jsq", "熊猫加速器"},
      {"guguai", "古怪加速器"},       {"ggjsq", "古怪加速器"},         {"jiasujingling", "加速精灵"},
      {"nnjsq", "NN加速器"},          {"nnacc", "NN加速器"},           {"jiasuqi", "未知加速器"},
  };
  // The table's fragment total must equal the 30 pairs above, so a fragment added to the table
  // without a pair here fails. The loop below covers the other direction: a listed fragment that
  // the table lacks finds nothing.
  std::size_t count = 0;
  for (const auto& row : ACCELERATOR_SIGNATURES) count += row.fragments.size();
  EXPECT_EQ(count, fragments.size());
  EXPECT_EQ(ACCELERATOR_SIGNATURES.size(), 13u);
  for (const auto& [fragment, name] : fragments) {
    // The added "x" and ".exe" put the fragment inside a longer name: "qiyou" is tested as
    // "xqiyou.exe", which a whole-name or prefix comparison would miss.
    auto found = match_accelerators(procs({{7, "x" + fragment + ".exe"}}));
    ASSERT_EQ(found.size(), 1u) << fragment;
    EXPECT_EQ(found[0].name, name) << fragment;
  }
}

TEST(AcceleratorScan, cases) {
  struct Case {
    std::string what;
    std::vector<platform::ProcessInfo> processes;
    Json expected;
  };
  // One process gives at most one entry and one product is reported at most once.
  // "qiyou_jiasuqi.exe" contains fragments of two rows and takes the earlier one. When pid 5 has
  // already claimed that product, pid 6 with both fragments falls through to the "jiasuqi" row. In
  // the last case 14 processes give 13 entries, because pid 0 is a second process of the product
  // that pid 1 has claimed.
  const std::vector<Case> cases = {
      {"nothing running", {}, Json::array()},
      {"no accelerator", procs({{1, "explorer.exe"}, {2, "qvgame.exe"}}), Json::array()},
      {"upper case is lowered for the reply", procs({{40, "UUBooster.exe"}}),
       Json::array({entry("UU加速器", "uubooster.exe", 40)})},
      {"two processes of one product: the first met gives the entry",
       procs({{11, "uuwebview.exe"}, {12, "UUBooster.exe"}}), Json::array({entry("UU加速器", "uuwebview.exe", 11)})},
      {"an earlier row wins over the catch-all", procs({{5, "qiyou_jiasuqi.exe"}}),
       Json::array({entry("奇游加速器", "qiyou_jiasuqi.exe", 5)})},
      {"a product already reported lets the later rows match",
       procs({{5, "qiyou.exe"}, {6, "QiYouJiaSuQi.exe"}}),
       Json::array({entry("奇游加速器", "qiyou.exe", 5), entry("未知加速器", "qiyoujiasuqi.exe", 6)})},
      {"fragments match anywhere", procs({{9, "myleishenhelper.exe"}}),
       Json::array({entry("雷神加速器", "myleishenhelper.exe", 9)})},
      {"a non-ASCII capital stays as it is", procs({{3, "ÄUUBooster.EXE"}}),
       Json::array({entry("UU加速器", "Äuubooster.exe", 3)})},
      {"invalid UTF-8 is reported in its replaced form", procs({{4, "\xff\xfeXunYou.exe"}}),
       Json::array({entry("迅游加速器", "\uFFFD\uFFFDxunyou.exe", 4)})},
      {"an empty name is skipped", procs({{1, ""}, {2, "nnacc.exe"}}),
       Json::array({entry("NN加速器", "nnacc.exe", 2)})},
      {"nothing is trimmed or cut", procs({{8, " VKjiasu.exe (deleted)"}}),
       Json::array({entry("VK加速器", " vkjiasu.exe (deleted)", 8)})},
      {"a process per table row, in the walk's order",
       procs({{13, "jiasuqi.exe"}, {12, "nnacc.exe"}, {11, "jiasujingling.exe"}, {10, "ggjsq.exe"},
              {9, "xiongmao_jsq.exe"}, {8, "vkjiasu.exe"}, {7, "akjiasu.exe"}, {6, "wegameacc.exe"},
              {5, "haitunjsq.exe"}, {4, "thunderacc.exe"}, {3, "xyjsq.exe"}, {2, "qyjsq.exe"},
              {1, "netease_uu.exe"}, {0, "uubooster.exe"}}),
       Json::array({entry("未知加速器", "jiasuqi.exe", 13), entry("NN加速器", "nnacc.exe", 12),
                    entry("加速精灵", "jiasujingling.exe", 11), entry("古怪加速器", "ggjsq.exe", 10),
                    entry("熊猫加速器", "xiongmao_jsq.exe", 9), entry("VK加速器", "vkjiasu.exe", 8),
                    entry("AK加速器", "akjiasu.exe", 7), entry("腾讯网游加速器", "wegameacc.exe", 6),
                    entry("海豚加速器", "haitunjsq.exe", 5), entry("雷神加速器", "thunderacc.exe", 4),
                    entry("迅游加速器", "xyjsq.exe", 3), entry("奇游加速器", "qyjsq.exe", 2),
                    entry("UU加速器", "netease_uu.exe", 1)})},
  };
  for (const auto& c : cases) {
    const Json got = match_accelerators(c.processes);
    // Comparing the dumped text checks key order and entry order along with the values, and prints
    // both lists in full on a mismatch.
    EXPECT_EQ(got.dump(), c.expected.dump()) << c.what;
  }
}

TEST(AcceleratorScan, entries_are_written_with_their_keys_in_order) {
  EXPECT_EQ(entry("UU加速器", "uubooster.exe", 40).dump(),
            R"({"name":"UU加速器","process_name":"uubooster.exe","pid":40})");
  // quoted_name_list puts a space after each comma, unlike the compact JSON dump above. The
  // watcher's log line uses this spaced form, which the log checks further down search for.
  std::vector<AcceleratorEntry> two = {{"UU加速器", "a", 1}, {"未知加速器", "b", 2}};
  EXPECT_EQ(quoted_name_list(two), R"(["UU加速器", "未知加速器"])");
  EXPECT_EQ(quoted_name_list({}), "[]");
}

TEST(AcceleratorScan, a_list_that_cannot_be_read_is_an_error_not_an_empty_scan) {
  test::FakeProcesses processes;
  processes.running = procs({{1, "uubooster.exe"}});
  // The fake still holds a matching process while it fails, so the single entry found after the
  // reset shows that the failure alone caused the error.
  processes.failure = "Permission denied (os error 13)";
  EXPECT_FALSE(detect_accelerators(processes).has_value());
  processes.failure.reset();
  EXPECT_EQ(detect_accelerators(processes).value().size(), 1u);
}

// Counts the snapshots it hands out.
class CountingProcesses final : public platform::Processes {
 public:
  explicit CountingProcesses(std::shared_ptr<test::FakeProcesses> inner) : inner_(std::move(inner)) {}
  Result<std::vector<platform::ProcessInfo>> list() const override {
    // Counted before the inner call, so a read that fails is counted as well. The skipped-tick
    // test relies on this when it expects 3.
    ++lists;
    return inner_->list();
  }
  bool is_running(std::uint32_t pid) const override { return inner_->is_running(pid); }
  // Mutable because list() is const, and atomic because the watcher's thread increments it while
  // the test thread polls it.
  mutable std::atomic<int> lists{0};

 private:
  std::shared_ptr<test::FakeProcesses> inner_;
};

// Drops every event, as a sink of a closing window may.
class FailingSink final : public EventSink {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override {
    // Counted before the throw, so the test can see that a send was tried although nothing was
    // delivered.
    ++attempts;
    throw std::runtime_error("window gone");
  }
  std::atomic<int> attempts{0};
};

class Watcher : public ::testing::Test {
 protected:
  // The process list is changed only while the watcher sleeps on the clock (whose lock
  // orders the two threads).
  void start(std::shared_ptr<EventSink> sink) {
    // The period of 15 s is the step that next_tick() advances by; the two must change together.
    AcceleratorWatch watch{sink, counting, clock, 15s};
    rt.spawn(watch_accelerators(std::move(watch)));
    ASSERT_TRUE(asleep());
  }
  // The watcher is the sole sleeper on this clock, so a count of 1 means that it has finished its
  // scan and any send, and is waiting for the next tick.
  bool asleep() { return test::eventually([&] { return clock->sleepers() == 1; }); }
  // One period on, and the scan of that tick done.
  void next_tick() {
    // This order needs advance() to take the due sleeper off the count before it returns;
    // otherwise asleep() could see the old sleep and return before the scan.
    clock->advance(15s);
    ASSERT_TRUE(asleep());
  }

  std::shared_ptr<test::FakeProcesses> processes = std::make_shared<test::FakeProcesses>();
  // Built from processes, so it must be declared after it. Tests change the inner list and the
  // watcher reads it through this counter.
  std::shared_ptr<CountingProcesses> counting = std::make_shared<CountingProcesses>(processes);
  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  std::shared_ptr<test::RecordingEventSink> events = std::make_shared<test::RecordingEventSink>();
  // Declared last and therefore destroyed first, while the fixture still holds the clock, the sink
  // and the process list that the spawned watcher uses.
  async::Runtime rt{{.worker_threads = 1}};
};

TEST_F(Watcher, reports_changes_of_the_name_set_only) {
  // Logging starts before the watcher, because the first scan runs at once and its log line is
  // among those checked at the end.
  test::TempDir logs;
  auto guard = log::start_file_logging({.folder = logs.path(), .filter = std::nullopt});
  ASSERT_TRUE(guard);
  processes->running = procs({{5, "UUBooster.exe"}, {6, "explorer.exe"}});
  start(events);  // the first scan runs at once
  auto changed = [&] { return events->payloads("accelerator://changed"); };
  ASSERT_EQ(changed().size(), 1u);
  EXPECT_EQ(changed()[0].dump(), Json::array({entry("UU加速器", "uubooster.exe", 5)}).dump());

  processes->running = procs({{9, "uubooster.exe"}});  // restarted: a new pid, the same set
  next_tick();
  // Both processes belong to one product, so the scan still gives a single entry and the name set
  // is unchanged.
  processes->running = procs({{9, "uubooster.exe"}, {3, "uuwebview.exe"}});
  next_tick();
  EXPECT_EQ(changed().size(), 1u);

  // The number of names stays at one while the name itself differs, so comparing sizes alone would
  // miss this change.
  processes->running = procs({{7, "xunyou.exe"}});  // one closes, another starts
  next_tick();
  ASSERT_EQ(changed().size(), 2u);
  EXPECT_EQ(changed()[1].dump(), Json::array({entry("迅游加速器", "xunyou.exe", 7)}).dump());

  // Two names join the first, which makes the third event. The reordered list that follows adds
  // none, and the empty list adds the fourth, with [] as its payload.
  processes->running = procs({{7, "xunyou.exe"}, {2, "jiasuqi.exe"}, {1, "netease_uu.exe"}});
  next_tick();
  processes->running = procs({{1, "netease_uu.exe"}, {2, "jiasuqi.exe"}, {7, "xunyou.exe"}});
  next_tick();  // the same names in another order
  processes->running = {};
  next_tick();
  ASSERT_EQ(changed().size(), 4u);
  EXPECT_EQ(changed()[2][0]["name"], "迅游加速器");  // the scan's order, not sorted
  EXPECT_EQ(changed()[3], Json::array());
  EXPECT_EQ(events->events().size(), 4u);  // nothing else is sent

  (*guard)->flush();
  std::string content;
  // Each file replaces content, so the checks below count on a single log file in the folder.
  for (const auto& f : std::filesystem::directory_iterator(logs.path())) {
    std::ifstream in(f.path());
    content.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_NE(content.find(R"( INFO launcher_app_lib: detected accelerators changed: ["UU加速器"])"),
            std::string::npos)
      << content;
  EXPECT_NE(content.find(R"(detected accelerators changed: ["迅游加速器", "未知加速器", "UU加速器"])"),
            std::string::npos);
  EXPECT_NE(content.find("detected accelerators changed: []\n"), std::string::npos);
}

TEST_F(Watcher, nothing_is_sent_while_no_accelerator_runs_and_missed_ticks_are_caught_up) {
  start(events);
  EXPECT_EQ(counting->lists, 1);
  clock->advance(45s);  // three ticks due at once
  // Both conditions are needed: the count reaches 4 when the last scan begins, and the sleeper
  // shows that it has ended. One scan at the start plus ticks at 15, 30 and 45 s make 4.
  ASSERT_TRUE(test::eventually([&] { return counting->lists == 4 && clock->sleepers() == 1; }));
  clock->advance(14s);  // the next tick keeps its place on the 15 s grid
  ASSERT_TRUE(asleep());
  EXPECT_EQ(counting->lists, 4);
  // 45 + 14 = 59 s was still short of the tick due at 60 s; this second reaches it.
  clock->advance(1s);
  ASSERT_TRUE(test::eventually([&] { return counting->lists == 5 && clock->sleepers() == 1; }));
  EXPECT_TRUE(events->events().empty());
}

TEST_F(Watcher, a_tick_whose_list_cannot_be_read_is_skipped) {
  processes->running = procs({{5, "uubooster.exe"}});
  start(events);
  processes->failure = "Permission denied (os error 13)";
  next_tick();
  // The list is the same as before the failure. Had the failed tick cleared the remembered names,
  // this next scan would report the accelerator again.
  processes->failure.reset();
  next_tick();
  EXPECT_EQ(counting->lists, 3);
  EXPECT_EQ(events->payloads("accelerator://changed").size(), 1u);  // no [] and no second report
}

TEST_F(Watcher, a_failed_send_is_not_repeated) {
  auto failing = std::make_shared<FailingSink>();
  processes->running = procs({{5, "uubooster.exe"}});
  start(failing);
  EXPECT_EQ(failing->attempts, 1);
  // The names are remembered even though the send threw, so an unchanged list causes no second
  // attempt.
  next_tick();
  EXPECT_EQ(failing->attempts, 1);
  processes->running = {};
  next_tick();
  EXPECT_EQ(failing->attempts, 2);  // the watcher lives on and reports the next change
}

}  // namespace
}  // namespace qhv::net
