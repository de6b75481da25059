#include <algorithm>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <set>

#include "command_fixture.h"
#include "commands/command_table.h"
#include "shell/allow_list.h"
#include "support/recording_events.h"

namespace qhv::test {
namespace {

using commands::CommandAnswer;
using commands::CommandEnv;
using commands::RunMode;
using commands::RunsOn;

class Dispatch : public CommandFixture {};

struct RejectionCase {
  std::string command;
  std::string args;
  std::string rejection;  // the plain text the call is rejected with
};

TEST_F(Dispatch, unreadable_arguments_reject_with_the_shells_own_texts) {
  const std::vector<RejectionCase> cases = {
      {"pause_install", R"({"jobId":"j"})",
       "invalid args `paused` for command `pause_install`: command pause_install missing required "
       "key paused"},
      {"pause_install", R"({"jobId":"j","paused":"yes"})",
       "invalid args `paused` for command `pause_install`: invalid type: string \"yes\", expected "
       "a boolean"},
      {"ping_host", R"({"host":"h","port":80.5})",
       "invalid args `port` for command `ping_host`: invalid type: floating point `80.5`, expected "
       "u16"},
      {"ping_host", R"({"host":"h","port":70000})",
       "invalid args `port` for command `ping_host`: invalid value: integer `70000`, expected u16"},
      {"ping_host", R"({"host":"h","port":80,"timeoutMs":-1})",
       "invalid args `timeoutMs` for command `ping_host`: invalid value: integer `-1`, expected "
       "u64"},
      // Arguments are read in order: the first bad one is reported, the later ones unread.
      {"ping_host", R"({"port":"x"})",
       "invalid args `host` for command `ping_host`: command ping_host missing required key host"},
      // Arguments that are not an object supply no key at all.
      {"cancel_install", R"(["j"])",
       "invalid args `jobId` for command `cancel_install`: command cancel_install missing required "
       "key jobId"},
      {"preview_game_config_apply", R"({"content":"c","selectedKeys":[],"targetGames":"vorn"})",
       "invalid args `targetGames` for command `preview_game_config_apply`: invalid type: string "
       "\"vorn\", expected a sequence"},
      {"restore_latest_game_config_backup", R"({"game":"Vorn"})",
       "invalid args `game` for command `restore_latest_game_config_backup`: unknown variant "
       "`Vorn`, expected `vorn` or `qv`"},
      {"set_proxy_mode", R"({"mode":"none"})",
       "invalid args `mode` for command `set_proxy_mode`: invalid type: string \"none\", expected "
       "adjacently tagged enum ProxyMode"},
  };
  for (const auto& c : cases) {
    auto got = call(c.command, c.args);
    EXPECT_FALSE(got.answer.ok) << c.command << " " << c.args;
    EXPECT_EQ(got.answer.json, text_rejection(c.rejection)) << c.command << " " << c.args;
  }
}

TEST_F(Dispatch, a_bytes_payload_supplies_no_keyed_argument) {
  auto got = call("validate_install_path", "{}", /*bytes=*/true);
  EXPECT_EQ(got.answer.json,
            text_rejection("invalid args `path` for command `validate_install_path`: command "
                           "validate_install_path expected a value for key path but the IPC call "
                           "used a bytes payload"));
  // A command without JSON arguments does not care.
  EXPECT_TRUE(call("get_launcher_version", "{}", true).answer.ok);
}

TEST_F(Dispatch, names_match_exactly_or_not_at_all) {
  for (std::string name : {"Load_Settings", "load_settings ", "", "plugin:fs|read_file"}) {
    bool taken = true;
    call_in(commands::command_table(), name, "{}", false, &taken);
    EXPECT_FALSE(taken) << '"' << name << '"';
  }
  EXPECT_EQ(commands::command_not_found_text("Load_Settings"), "Command Load_Settings not found");
}

TEST_F(Dispatch, optional_arguments_accept_absent_and_null_and_extra_keys_change_nothing) {
  // These reach the command rather than being rejected by the argument reader (a blank host
  // is answered by the command itself, without any network activity).
  const std::string reached = R"({"ok":false,"latency_ms":null,"error":"invalid host or port"})";
  EXPECT_EQ(call("ping_host", R"({"host":" ","port":80})").answer.json, reached);
  EXPECT_EQ(call("ping_host", R"({"host":" ","port":80,"timeoutMs":null})").answer.json, reached);
  EXPECT_EQ(
      call("ping_host", R"({"host":" ","port":65535,"timeoutMs":5,"extra":[1,{}]})").answer.json,
      reached);
  // A null edition lists both (none yet).
  EXPECT_EQ(call("list_game_config_backups", R"({"game":null})").answer.json, "[]");
  EXPECT_EQ(call("get_launcher_version", R"({"ignored":true})").answer.json,
            R"({"current":"0.36.8"})");
}

TEST_F(Dispatch, sync_commands_answer_before_the_dispatcher_returns_on_its_thread) {
  auto got = call("get_launcher_version", "{}");
  EXPECT_TRUE(got.answer.ok);
  EXPECT_EQ(got.answer.json, R"({"current":"0.36.8"})");
  EXPECT_EQ(got.thread, std::this_thread::get_id());
}

TEST_F(Dispatch, task_commands_answer_from_the_run_time_even_when_their_arguments_fail) {
  // save_settings is a task: both its rejection and its answer come from a worker.
  auto rejected = call("save_settings", "{}");
  EXPECT_EQ(rejected.answer.json,
            text_rejection("invalid args `settings` for command `save_settings`: command "
                           "save_settings missing required key settings"));
  EXPECT_NE(rejected.thread, std::this_thread::get_id());

  auto saved = call("save_settings", R"({"settings":{"library_root":"D:\\Games"}})");
  EXPECT_TRUE(saved.answer.ok) << saved.answer.json;
  EXPECT_EQ(saved.answer.json, "null");
  EXPECT_NE(saved.thread, std::this_thread::get_id());
  EXPECT_EQ(state->settings->snapshot().library_root, "D:\\Games");

  auto loaded = call("load_settings", "{}");
  EXPECT_NE(loaded.answer.json.find(R"("library_root":"D:\\Games")"), std::string::npos);

  // Settings the next start could not load are refused, and nothing changes.
  const std::string huge(json::kSettingsMaxBytes, 'x');
  auto refused = call("save_settings", R"({"settings":{"library_root":")" + huge + R"("}})");
  EXPECT_FALSE(refused.answer.ok);
  EXPECT_NE(refused.answer.json.find("JSON 解析"), std::string::npos) << refused.answer.json.substr(0, 200);
  EXPECT_EQ(state->settings->snapshot().library_root, "D:\\Games");
}

// A table of our own: a coroutine task that really waits on the run time, and values the
// JSON writer refuses.
std::vector<commands::CommandRow> probe_table() {
  using namespace commands;
  std::vector<CommandRow> t;
  t.push_back(task("slow_echo", args(required("text", json::read_string)),
                   [](const CommandEnv&, std::string text) -> asio::awaitable<Result<std::string>> {
                     co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
                     co_return text + "!";
                   }));
  t.push_back(task("slow_failure", args(), [](const CommandEnv&) -> asio::awaitable<Result<void>> {
    co_return fail(LauncherError::cancelled());
  }));
  t.push_back(
      task("announce", args(optional("count", json::read_u32)),
           [](const CommandEnv& env, std::optional<std::uint32_t> count) -> Result<std::uint32_t> {
             nlohmann::ordered_json payload;
             payload["count"] = count.value_or(0);
             env.app->events->emit("test://announced", payload);
             return count.value_or(0);
           }));
  t.push_back(sync("bad_text", args(), [](const CommandEnv&) -> Result<std::string> {
    return std::string("\xff\xfe");
  }));
  t.push_back(sync("throws", args(),
                   [](const CommandEnv&) -> Result<bool> { throw std::runtime_error("boom"); }));
  t.push_back(blocking("disk_work",
                       args(required("name", json::read_string), optional("size", json::read_u64)),
                       [](const CommandEnv&, std::string name,
                          std::optional<std::uint64_t> size) -> Result<std::string> {
                         return name + ":" + std::to_string(size.value_or(0));
                       }));
  t.push_back(blocking("disk_throws", args(),
                       [](const CommandEnv&) -> Result<bool> { throw std::runtime_error("disk"); }));
  // Rows that throw something other than a std::exception, on each of the three paths.
  t.push_back(sync("throws_a_number", args(), [](const CommandEnv&) -> Result<bool> { throw 42; }));
  t.push_back(blocking("disk_throws_a_number", args(), [](const CommandEnv&) -> Result<bool> { throw 42; }));
  t.push_back(task("task_throws_a_number", args(), [](const CommandEnv&) -> Result<bool> { throw 42; }));
  return t;
}

TEST_F(Dispatch, answers_are_compact_json_and_errors_their_kind_and_message) {
  const auto table = probe_table();
  EXPECT_EQ(call_in(table, "slow_echo", R"({"text":"hi"})").answer.json, R"("hi!")");
  auto failed = call_in(table, "slow_failure", "{}");
  EXPECT_FALSE(failed.answer.ok);
  EXPECT_EQ(failed.answer.json, R"({"kind":"cancelled","message":"已取消"})");

  // Text that is not UTF-8 cannot be written: the writer's own text is the rejection.
  auto bad = call_in(table, "bad_text", "{}");
  EXPECT_FALSE(bad.answer.ok);
  auto parsed = nlohmann::json::parse(bad.answer.json);
  ASSERT_TRUE(parsed.is_string());
  EXPECT_NE(parsed.get<std::string>().find("invalid UTF-8"), std::string::npos);

  // Nothing a handler throws leaves a call unanswered.
  auto thrown = call_in(table, "throws", "{}");
  EXPECT_EQ(thrown.answer.json, R"({"kind":"other","message":"boom"})");
}

TEST_F(Dispatch, whatever_a_row_throws_answers_as_an_error_of_kind_other) {
  const auto table = probe_table();
  for (const char* name : {"throws_a_number", "disk_throws_a_number", "task_throws_a_number"}) {
    auto got = call_in(table, name, "{}");
    EXPECT_FALSE(got.answer.ok) << name;
    EXPECT_EQ(got.answer.json, R"({"kind":"other","message":"unknown exception"})") << name;
  }
}

TEST_F(Dispatch, blocking_commands_reject_their_arguments_at_once_and_answer_from_the_pool) {
  const auto table = probe_table();
  auto rejected = call_in(table, "disk_work", R"({"size":1})");
  EXPECT_EQ(rejected.answer.json,
            text_rejection("invalid args `name` for command `disk_work`: command disk_work "
                           "missing required key name"));
  EXPECT_EQ(rejected.thread, std::this_thread::get_id());

  auto done = call_in(table, "disk_work", R"({"name":"a","size":7})");
  EXPECT_EQ(done.answer.json, R"("a:7")");
  EXPECT_NE(done.thread, std::this_thread::get_id());
  EXPECT_EQ(call_in(table, "disk_throws", "{}").answer.json,
            R"({"kind":"other","message":"disk"})");
}

TEST(CommandTable, describes_each_row_with_its_modes_and_argument_keys_in_reading_order) {
  const auto table = probe_table();
  const auto described = commands::describe_command_table(table);
  ASSERT_EQ(described.size(), table.size());
  EXPECT_EQ(described[0].dump(),
            R"({"name":"slow_echo","mode":"task","runs":"task","args":[{"key":"text","required":true}]})");
  EXPECT_EQ(described[3].dump(), R"({"name":"bad_text","mode":"sync","runs":"ui","args":[]})");
  EXPECT_EQ(described[5].dump(),
            R"({"name":"disk_work","mode":"sync","runs":"blocking","args":[{"key":"name","required":true},)"
            R"({"key":"size","required":false}]})");
}

TEST_F(Dispatch, commands_reach_the_page_through_the_application_handles_event_sink) {
  auto events = std::make_shared<RecordingEventSink>();
  auto handle = std::make_shared<commands::AppHandle>(*app);
  handle->events = events;
  app = handle;
  const auto table = probe_table();
  EXPECT_EQ(call_in(table, "announce", R"({"count":3})").answer.json, "3");
  EXPECT_EQ(call_in(table, "announce", R"({"count":null})").answer.json, "0");
  const auto payloads = events->payloads("test://announced");
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_EQ(payloads[0].dump(), R"({"count":3})");
  EXPECT_EQ(payloads[1].dump(), R"({"count":0})");
}

// 40 rows: the product's 37 commands (22 sync, 15 tasks) and the secret store's three AppKey
// rows, which run as tasks.
TEST(CommandTable, holds_the_37_product_commands_and_the_3_appkey_rows_with_their_run_modes) {
  const auto table = commands::command_table();
  std::set<std::string_view> names;
  std::set<std::string_view> blocking;
  std::size_t sync_count = 0;
  for (const auto& row : table) {
    names.insert(row.name);
    if (row.mode() == RunMode::Sync) ++sync_count;
    if (row.runs_on == RunsOn::Blocking) blocking.insert(row.name);
    // Each row fills exactly the runner of the place it runs.
    EXPECT_EQ(row.runs_on == RunsOn::Ui, static_cast<bool>(row.run_sync)) << row.name;
    EXPECT_EQ(row.runs_on == RunsOn::Blocking, static_cast<bool>(row.run_blocking)) << row.name;
    EXPECT_EQ(row.runs_on == RunsOn::Task, static_cast<bool>(row.run_task)) << row.name;
  }
  EXPECT_EQ(names.size(), table.size()) << "a name appears twice";
  EXPECT_EQ(table.size(), 37u + 3u);
  EXPECT_EQ(sync_count, 22u);
  // The 15 task commands of the product, then the three AppKey rows.
  for (std::string_view task :
       {"save_settings", "start_online_install", "start_update", "start_repair", "check_update",
        "get_channel_version", "fetch_dashboard_config_cmd", "start_offline_import",
        "launch_game_cmd", "detect_existing_qhv", "auto_adopt_existing_install", "ping_host",
        "test_proxy", "set_proxy_mode", "download_and_apply_update",
        "get_app_key", "set_app_key", "delete_app_key"}) {
    const auto* row = commands::find_command(table, task);
    ASSERT_NE(row, nullptr) << task;
    EXPECT_EQ(row->mode(), RunMode::Task) << task;
  }
  // Sync commands that touch the disk, the process list or the opener run on the pool.
  EXPECT_EQ(blocking, (std::set<std::string_view>{
                          "open_log_folder", "open_config_folder", "open_external_url",
                          "suggest_install_path", "validate_install_path", "scan_game_configs",
                          "generate_game_config_content", "preview_game_config_apply",
                          "apply_game_config", "list_game_config_backups",
                          "create_game_config_backup", "delete_game_config_backup",
                          "restore_game_config_backup", "restore_latest_game_config_backup",
                          "detect_accelerators_cmd"}));
  // The page may call exactly the table's commands and the shell's two dialogs.
  for (std::string_view name : names) EXPECT_TRUE(shell::page_may_call(name)) << name;
  for (std::string_view op : shell::page_shell_operations()) {
    EXPECT_TRUE(shell::page_may_call(op)) << op;
    EXPECT_EQ(commands::find_command(table, op), nullptr) << op;
  }
  EXPECT_EQ(shell::page_shell_operations().size(), 2u);
  for (std::string_view other : {"Load_Settings", "plugin:event|listen", "plugin:fs|read_file", ""}) {
    EXPECT_FALSE(shell::page_may_call(other)) << other;
  }
}

}  // namespace
}  // namespace qhv::test
