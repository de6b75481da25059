// Imports through the real headless host: a folder and a zip archive to complete, with
// load_settings showing the channel, and a second import of a busy folder refused.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include <nlohmann/json.hpp>

#include "support/host_process.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace qhv::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Outcome {
  std::map<int, json> answers;                 // by request id
  std::map<std::string, std::string> finals;  // by job id: the final phase
};

// Reads lines until `done` holds, answers and final events sorted out.
template <class Done>
Outcome read_until(HostProcess& host, Outcome out, Done done) {
  while (!done(out)) {
    const std::string line = host.next_line();
    if (line.empty()) {
      ADD_FAILURE() << "the host went quiet";
      break;
    }
    const json message = json::parse(line);
    if (message.contains("event")) {
      // Other events (an accelerator program running on the machine) are not the job's.
      if (message["event"] != "install://progress") continue;
      const json& p = message["payload"];
      const std::string phase = p["phase"]["phase"];
      if (phase == "complete" || phase == "failed" || phase == "cancelled") out.finals[p["job_id"]] = phase;
    } else {
      out.answers[message["id"].get<int>()] = message;
    }
  }
  return out;
}

// Until the requests are answered.
Outcome collect_answers(HostProcess& host, std::vector<int> ids) {
  return read_until(host, {}, [ids](const Outcome& o) {
    for (int id : ids) {
      if (!o.answers.contains(id)) return false;
    }
    return true;
  });
}

// Until some job ends.
Outcome collect_finals(HostProcess& host) {
  return read_until(host, {}, [](const Outcome& o) { return !o.finals.empty(); });
}

// Until the requests are answered and every job they started has ended.
Outcome collect(HostProcess& host, std::vector<int> ids) {
  return read_until(host, collect_answers(host, ids), [](const Outcome& o) {
    for (const auto& [id, answer] : o.answers) {
      if (answer["ok"] == true && !o.finals.contains(answer["value"].get<std::string>())) return false;
    }
    return true;
  });
}

json import_call(int id, const fs::path& root, const char* type, const fs::path& source) {
  return {{"id", id},
          {"cmd", "start_offline_import"},
          {"args", {{"installRoot", root.string()}, {"source", {{"type", type}, {"path", source.string()}}},
                    {"verifyAfter", false}}}};
}

// The package laid out in `dir`: a LIVE folder below Pkg, and a PTE archive.
struct Packages {
  fs::path root;
  fs::path folder;
  fs::path archive;
};

Packages lay_out_packages(const fs::path& dir) {
  Packages p{dir / "Games", dir / "Pkg", dir / "pte.zip"};
  const fs::path live = p.folder / "QHV Library" / "LIVE";
  fs::create_directories(live / "paks");
  zipfx::write_file(live / "qvgame.exe", "exe");
  zipfx::write_file(live / "paks" / "common.rpak", zipfx::sample_content(300'000, 4));
  zipfx::ZipBuilder().add("QHV Library/PTE/qvgame.exe", "pte exe").add("QHV Launcher/a.txt", "a").write(p.archive);
  return p;
}

TEST(OfflineImportHost, a_busy_folder_is_refused_and_free_again_once_its_import_has_ended) {
  TempDir dir;
  const Packages pkg = lay_out_packages(dir.path());
  const fs::path& root = pkg.root;

  // The game files go to side files renamed into place, so nothing in the library can hold
  // an import. A pipe where the settings are written holds the first import after its copies,
  // still holding its folder, until the test reads the pipe, so the second request certainly
  // meets a busy folder.
  const fs::path config = dir.path() / "config" / "com.qhv-cn.launcher";
  fs::create_directories(config);
  const fs::path pipe = config / "settings.json.tmp";
  if (!make_fifo(pipe)) GTEST_SKIP() << "no FIFO on this system to hold an import";

  HostProcess host(env_for(dir.path()));
  host.send(import_call(1, root, "zip", pkg.archive).dump());
  Outcome held = collect_answers(host, {1});
  EXPECT_EQ(held.answers[1]["ok"], true) << held.answers[1].dump();
  host.send(import_call(2, root, "directory", pkg.folder).dump());
  Outcome busy = collect_answers(host, {2});
  EXPECT_EQ(busy.answers[2].dump(),
            json({{"id", 2}, {"ok", false}, {"error", {{"kind", "other"}, {"message", "该频道已有任务正在进行"}}}})
                .dump());
  {
    // Lets the first import go on: the settings it writes come through the pipe.
    std::ifstream drain(pipe, std::ios::binary);
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(drain), {}).find("library_root"), std::string::npos);
  }
  const std::string held_id = held.answers[1]["value"].get<std::string>();
  while (!held.finals.contains(held_id)) {
    Outcome more = collect_finals(host);
    if (more.finals.empty()) break;
    held.finals.merge(more.finals);
  }
  EXPECT_EQ(held.finals[held_id], "complete");
  fs::remove(pipe);

  host.send(import_call(3, root, "directory", pkg.folder).dump());
  Outcome folder = collect(host, {3});
  ASSERT_EQ(folder.answers[3]["ok"], true) << folder.answers[3].dump();
  EXPECT_EQ(folder.finals[folder.answers[3]["value"]], "complete");
  host.close_input();
  EXPECT_EQ(host.wait(), 0);
}

TEST(OfflineImportHost, imports_a_folder_and_an_archive) {
  TempDir dir;
  const Packages pkg = lay_out_packages(dir.path());
  const fs::path& root = pkg.root;
  HostProcess host(env_for(dir.path()));

  host.send(import_call(1, root, "directory", pkg.folder).dump());
  Outcome folder = collect(host, {1});
  ASSERT_EQ(folder.answers[1]["ok"], true) << folder.answers[1].dump();
  EXPECT_EQ(folder.answers[1]["value"].get<std::string>().size(), 36u);
  EXPECT_EQ(folder.finals[folder.answers[1]["value"]], "complete");
  EXPECT_EQ(zipfx::read_file(root / "QHV Library/LIVE/paks/common.rpak"), zipfx::sample_content(300'000, 4));
  auto loaded = host.request(R"({"id":2,"cmd":"load_settings","args":{}})");
  ASSERT_EQ(loaded["ok"], true) << loaded.dump();
  EXPECT_EQ(loaded["value"]["selected_channel"], "LIVE");
  EXPECT_EQ(loaded["value"]["library_root"], root.generic_string());  // recorded in its slash form
  EXPECT_EQ(loaded["value"]["channels"]["LIVE"]["installed"], true);

  host.send(import_call(3, root, "zip", pkg.archive).dump());
  Outcome zipped = collect(host, {3});
  ASSERT_EQ(zipped.answers[3]["ok"], true) << zipped.answers[3].dump();
  EXPECT_EQ(zipped.finals[zipped.answers[3]["value"]], "complete");
  EXPECT_EQ(zipfx::read_file(root / "QHV Launcher/a.txt"), "a");
  loaded = host.request(R"({"id":4,"cmd":"load_settings","args":{}})");
  EXPECT_EQ(loaded["value"]["selected_channel"], "PTE");
  EXPECT_EQ(loaded["value"]["channels"]["PTE"]["installed"], true);
  EXPECT_EQ(loaded["value"]["channels"]["LIVE"]["installed"], true);

  host.close_input();
  EXPECT_EQ(host.wait(), 0);
}

}  // namespace
}  // namespace qhv::test
