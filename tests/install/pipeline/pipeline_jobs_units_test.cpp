// Entry selection and job log lines.
#include <fstream>

#include <gtest/gtest.h>

#include "core/log.h"
#include "install/pipeline/job_log.h"
#include "install/pipeline/selection.h"
#include "pipeline_recording_sink.h"
#include "support/temp_dir.h"

namespace qhv::install {
namespace {

ManifestEntry entry(std::string path, bool optional = false, std::string language = "") {
  ManifestEntry e;
  e.path = std::move(path);
  e.optional = optional;
  e.language = std::move(language);
  return e;
}

TEST(InstallSelection, user_data_optional_and_language_rules) {
  // The three player-data entries vary letter case, slashes and depth: a backslash path, one below
  // another folder, and a plain one. None may appear in either result.
  const std::vector<ManifestEntry> files = {
      entry("bin/qvgame.exe"),
      entry("Platform\\Cfg\\User\\settings.cfg"),
      entry("x/PLATFORM/screenshots/a.png"),
      entry("platform/logs/l.txt"),
      entry("hd/tex.pak", true),
      entry("hd/tex_cn.pak", true, "schinese"),
      entry("loc/cn.pak", false, "SChinese"),
      entry("loc/en.pak", false, "english"),
  };
  // The selected language is lower case and still has to match the entry marked "SChinese".
  const std::vector<std::string> langs = {"schinese"};
  auto paths = [](const std::vector<ManifestEntry>& v) {
    std::vector<std::string> out;
    for (const auto& e : v) out.push_back(e.path);
    return out;
  };
  EXPECT_EQ(paths(select_manifest_files(files, false, langs)),
            (std::vector<std::string>{"bin/qvgame.exe", "loc/cn.pak"}));
  // Allowing optional files adds hd/tex.pak but not hd/tex_cn.pak, although its language is
  // selected: an optional entry that also names a language stays out. The results keep the
  // manifest's order.
  EXPECT_EQ(paths(select_manifest_files(files, true, langs)),
            (std::vector<std::string>{"bin/qvgame.exe", "hd/tex.pak", "loc/cn.pak"}));
}

TEST(InstallJobLog, lines_go_to_the_page_with_their_own_level_and_time) {
  test::RecordingSink sink;
  // Taken before the first line is logged, so the event's own time cannot be earlier.
  const auto before = unix_millis(std::chrono::system_clock::now());
  log_job(sink, "job-1", LogLevel::Warn, "补丁包应用失败: {} — 回退到完整校验", "x");
  emit_job_progress(sink, "job-1", JobPhase::failed("r"));
  auto events = sink.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "install://log");
  EXPECT_EQ(events[0].payload["job_id"], "job-1");
  EXPECT_EQ(events[0].payload["level"], "warn");
  EXPECT_EQ(events[0].payload["message"], "补丁包应用失败: x — 回退到完整校验");
  EXPECT_GE(events[0].payload["ts_ms"].get<std::uint64_t>(), before);
  EXPECT_EQ(events[1].name, "install://progress");
  // Compares the whole text, which fixes the order of the keys as well. An event that only
  // announces a phase has all its counters at zero.
  EXPECT_EQ(events[1].payload.dump(),
            R"({"job_id":"job-1","phase":{"phase":"failed","reason":"r"},"file_index":0,"file_count":0,)"
            R"("bytes_done":0,"bytes_total":0,"current_file":"","speed_bps":0,"eta_seconds":0})");
}

}  // namespace
}  // namespace qhv::install

namespace qhv::install {
namespace {

// The same line carries two levels: the page receives "error", while the log file stores it as
// INFO with the job id added at the end.
TEST(InstallJobLog, warn_and_error_lines_are_info_records_in_the_log_file) {
  test::TempDir dir;
  auto guard = log::start_file_logging({.folder = dir.path(), .filter = std::nullopt});
  ASSERT_TRUE(guard);
  test::RecordingSink sink;
  log_job_text(sink, "job-9", LogLevel::Error, "下载失败: 网络错误: boom");
  (*guard)->flush();
  std::string content;
  // The flush above has to come before this read, or the record might still be in a buffer.
  for (const auto& f : std::filesystem::directory_iterator(dir.path())) {
    std::ifstream in(f.path());
    content.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_NE(content.find(" INFO install: 下载失败: 网络错误: boom job=job-9"), std::string::npos) << content;
  EXPECT_EQ(sink.events().at(0).payload["level"], "error");
}

}  // namespace
}  // namespace qhv::install
