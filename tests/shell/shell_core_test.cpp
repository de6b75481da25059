/*
 * Drives a ShellCore the way a page would: a JSON message goes in with its channel and URL, and
 * the answer comes back as a JSON line. The command handler runs inside handle_message, but its
 * answer is queued in ManualUi and reaches the RecordingPage when the test calls run_pending.
 * Tests therefore send, run the queue and then compare page.lines, while outstanding_calls counts
 * a call as open until its answer has been dealt with. In the Core fixture, names logs the
 * commands that got past the core's own checks.
 */
#include "shell/shell_core.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "commands/dispatch.h"
#include "shell/allow_list.h"

namespace qhv::shell {
namespace {

// Runs posted work only when the test says so, as the UI thread's loop would.
class ManualUi final : public UiThread {
 public:
  void post(std::function<void()> work) override {
    // Locked because a command may answer from a worker thread while the test thread drains the
    // queue.
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  // Keeps going until the queue is empty, so work posted by other work runs in the same call.
  void run_pending() {
    for (;;) {
      std::function<void()> work;
      {
        // The lock covers just the removal. Holding it during work() would deadlock as soon as
        // that work posted again, since std::mutex is not recursive.
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();
    }
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

class RecordingPage final : public PageChannel {
 public:
  explicit RecordingPage(std::string label) : label_(std::move(label)) {}
  std::string_view window_label() const override { return label_; }
  void deliver(const std::string& line) override { lines.push_back(line); }
  void message(const MessageOptions& options, MessageDone done) override {
    messages.push_back(options);
    // Answers at once, as if the user had declined: false selects the cancel label, so a box with
    // cancelLabel "取消" yields "取消".
    done(message_answer_label(options, false));
  }
  std::vector<std::string> lines;
  std::vector<MessageOptions> messages;

 private:
  std::string label_;
};

class Core : public ::testing::Test {
 protected:
  Core() {
    // Returning true means the handler took the call and will answer through respond, now or
    // later. Returning false leaves the core to answer "not found". The name is logged first, so
    // refused and unknown commands can be told apart through names.
    core.set_command_handler([this](commands::CommandCall call) {
      names.push_back(call.name);
      if (call.name == "get_launcher_version") {
        call.respond(commands::CommandAnswer::resolved(R"({"current":"0.36.8"})"));
        return true;
      }
      if (call.name == "save_settings") {
        // Answers later, from another thread, as a task does.
        worker = std::thread(
            [respond = call.respond] { respond(commands::CommandAnswer::resolved("null")); });
        return true;
      }
      return false;
    });
    id = core.attach(page);
  }
  ~Core() override {
    // Destroying a joinable std::thread ends the process, and the worker's answer still needs the
    // core. Joining in the destructor body comes before any member is destroyed; the check covers
    // tests that have joined already or never started it.
    if (worker.joinable()) worker.join();
  }

  void send(std::string_view text, std::string_view url = "qhv://main/index.html") {
    core.handle_message(id, url, text);
  }

  // Declared before core, whose initialiser reads it: members are initialised in declaration
  // order.
  std::shared_ptr<ManualUi> ui = std::make_shared<ManualUi>();
  ShellCore core{ui};
  RecordingPage page{"main"};
  ShellCore::ChannelId id = 0;
  std::vector<std::string> names;
  std::thread worker;
};

TEST_F(Core, answers_reach_the_page_only_through_the_ui_thread) {
  send(R"({"id":1,"cmd":"get_launcher_version","args":{}})");
  EXPECT_TRUE(page.lines.empty());
  // The handler has already answered by now, yet the call counts as outstanding until the UI queue
  // delivers the line.
  EXPECT_EQ(core.outstanding_calls(), 1u);
  ui->run_pending();
  EXPECT_EQ(page.lines,
            (std::vector<std::string>{R"({"id":1,"ok":true,"value":{"current":"0.36.8"}})"}));
  EXPECT_EQ(core.outstanding_calls(), 0u);

  send(R"({"id":2,"cmd":"save_settings","args":{"settings":{}}})");
  // The join makes sure the answer has been posted; without it run_pending could find an empty
  // queue and return too early.
  worker.join();
  ui->run_pending();
  EXPECT_EQ(page.lines.back(), R"({"id":2,"ok":true,"value":null})");
}

TEST_F(Core, names_outside_the_allow_list_never_reach_the_command_handler) {
  // "Load_Settings" differs from an allowed name just in case, so it shows that matching is
  // case-sensitive.
  for (std::string name : {"plugin:fs|read_file", "plugin:shell|execute", "plugin:store|set",
                           "plugin:opener|open_url", "plugin:window|set_title", "Load_Settings"}) {
    send(R"({"id":9,"cmd":")" + name + R"(","args":{}})");
    ui->run_pending();
    const std::string expected =
        R"({"id":9,"ok":false,"error":"Command )" + name + R"( not found"})";
    EXPECT_EQ(page.lines.back(), expected) << name;
  }
  EXPECT_TRUE(names.empty());
  // An allowed name the handler does not take is the handler's "not found".
  send(R"({"id":10,"cmd":"scan_game_configs"})");
  ui->run_pending();
  EXPECT_EQ(page.lines.back(),
            R"({"id":10,"ok":false,"error":"Command scan_game_configs not found"})");
}

TEST_F(Core, calls_from_another_origin_or_window_are_refused) {
  // Covers a foreign scheme, hosts that merely begin with or differ from "main", and pages without
  // a host. Each of the five gets one refusal, hence the five lines expected below.
  for (std::string url :
       {"https://evil.example/", "qhv://main.evil/", "qhv://other/index.html", "about:blank", ""}) {
    send(R"({"id":1,"cmd":"get_launcher_version"})", url);
  }
  // The URL is right this time but the window label is not "main", so the label alone must be
  // enough to refuse the call.
  RecordingPage other("settings");
  const auto other_id = core.attach(other);
  core.handle_message(other_id, "qhv://main/index.html",
                      R"({"id":2,"cmd":"get_launcher_version"})");
  core.handle_message(other_id, "qhv://main/index.html",
                      R"({"id":3,"cmd":"plugin:dialog|message","args":{}})");
  ui->run_pending();

  EXPECT_TRUE(names.empty());
  ASSERT_EQ(page.lines.size(), 5u);
  for (const auto& line : page.lines) {
    EXPECT_EQ(line, R"({"id":1,"ok":false,"error":"Command get_launcher_version not allowed"})");
  }
  EXPECT_EQ(other.lines.size(), 2u);
  // The dialog command is served by the core and not by the handler, so an empty names would not
  // prove it was refused; the absence of a box does.
  EXPECT_TRUE(other.messages.empty());
}

TEST_F(Core, the_message_box_answers_the_chosen_label_and_dialogs_a_shell_can_not_show_reject) {
  send(
      R"({"id":4,"cmd":"plugin:dialog|message","args":{"message":"继续?","title":"t","kind":"warning","okLabel":"仍要启动","cancelLabel":"取消"}})");
  send(R"({"id":5,"cmd":"plugin:dialog|open","args":{"directory":true,"multiple":false}})");
  send(R"({"id":6,"cmd":"plugin:dialog|message","args":{"message":"m","kind":"loud"}})");
  ui->run_pending();
  // Three dialog calls, one box: the open dialog and the unknown kind "loud" are rejected before
  // the page is asked to show anything.
  ASSERT_EQ(page.messages.size(), 1u);
  EXPECT_EQ(page.messages[0].message, "继续?");
  ASSERT_EQ(page.lines.size(), 3u);
  EXPECT_EQ(page.lines[0], R"({"id":4,"ok":true,"value":"取消"})");
  EXPECT_EQ(page.lines[1],
            R"({"id":5,"ok":false,"error":"dialogs are not available in this shell"})");
  EXPECT_NE(page.lines[2].find(R"("id":6,"ok":false,"error":"unknown variant `loud`)"),
            std::string::npos)
      << page.lines[2];
}

TEST_F(Core, events_go_to_every_page_and_answers_for_a_closed_page_are_dropped) {
  RecordingPage second("main");
  const auto second_id = core.attach(second);
  core.emit("accelerator://changed", nlohmann::ordered_json::array());
  ui->run_pending();
  const std::string event = R"({"event":"accelerator://changed","payload":[]})";
  EXPECT_EQ(page.lines, (std::vector<std::string>{event}));
  EXPECT_EQ(second.lines, (std::vector<std::string>{event}));

  core.handle_message(second_id, "qhv://main/", R"({"id":8,"cmd":"get_launcher_version"})");
  // The handler has already answered, so that answer sits in the queue when the page goes.
  // Delivery must look the channel up again: second keeps just its earlier event, and the call
  // still stops counting as outstanding.
  core.detach(second_id);
  ui->run_pending();
  EXPECT_EQ(second.lines.size(), 1u);
  EXPECT_EQ(core.outstanding_calls(), 0u);
}

TEST_F(Core, every_malformed_message_is_answered_with_its_id_or_a_null_id) {
  using namespace std::string_literals;
  // One MiB of opening brackets. The parser must stop at the 257th, one past its limit of 256,
  // instead of recursing through them all.
  const std::string deep(1024 * 1024, '[');
  struct Case {
    std::string text;
    std::string answer_starts;
  };
  // The id is echoed only if it could be read as a number from an object, so "7" as a string gives
  // null. The s suffix keeps the embedded NUL in the text: the object before it is 37 bytes long,
  // which puts the NUL at column 38.
  const Case cases[] = {
      {"{", R"({"id":null,"ok":false,"error":"invalid IPC message: syntax error)"},
      {R"({"id":12})", R"({"id":12,"ok":false,"error":"invalid IPC message: no command name"})"},
      {R"({"id":"7","cmd":"load_settings"})",
       R"({"id":null,"ok":false,"error":"invalid IPC message: no numeric id"})"},
      {R"([{"id":1,"cmd":"load_settings"}])",
       R"({"id":null,"ok":false,"error":"invalid IPC message: not an object"})"},
      {R"({"id":3,"cmd":"get_launcher_version"})"s + "\0junk"s,
       R"({"id":null,"ok":false,"error":"invalid IPC message: unexpected NUL byte at line 1 column 38"})"},
      {deep, R"({"id":null,"ok":false,"error":"invalid IPC message: nesting deeper than 256 levels at line 1 column 257"})"},
      {std::string(kMaxRequestBytes + 1, ' '),
       R"({"id":null,"ok":false,"error":"invalid IPC message: document of 16777217 bytes is larger than the limit of 16777216 bytes"})"},
  };
  for (const Case& c : cases) {
    page.lines.clear();
    send(c.text);
    // A malformed message counts as a call too, until its error has been delivered.
    EXPECT_EQ(core.outstanding_calls(), 1u);
    ui->run_pending();
    ASSERT_EQ(page.lines.size(), 1u) << c.text.substr(0, 60);
    // Compares a prefix, because the syntax error's text goes on after the part given in the
    // table.
    EXPECT_TRUE(page.lines[0].starts_with(c.answer_starts)) << page.lines[0];
    EXPECT_EQ(core.outstanding_calls(), 0u);
  }
  EXPECT_TRUE(names.empty());
  // The core keeps serving after all of them.
  send(R"({"id":13,"cmd":"get_launcher_version"})");
  ui->run_pending();
  EXPECT_EQ(page.lines.back(), R"({"id":13,"ok":true,"value":{"current":"0.36.8"}})");
}

TEST_F(Core, a_message_refused_before_parsing_is_answered_with_a_null_id) {
  core.refuse_message(id, "invalid IPC message: not text");
  core.refuse_message(id + 100, "no such page");  // a page that is gone gets nothing
  ui->run_pending();
  EXPECT_EQ(page.lines, (std::vector<std::string>{
                            R"({"id":null,"ok":false,"error":"invalid IPC message: not text"})"}));
  EXPECT_EQ(core.outstanding_calls(), 0u);
}

// Unlike the fixture, no command handler is set here, and that is what makes the core answer that
// it is still starting.
TEST(CoreStart, calls_before_start_up_has_finished_are_refused) {
  auto ui = std::make_shared<ManualUi>();
  ShellCore core(ui);
  RecordingPage page("main");
  const auto id = core.attach(page);
  core.handle_message(id, "qhv://main/", R"({"id":1,"cmd":"load_settings"})");
  ui->run_pending();
  EXPECT_EQ(page.lines, (std::vector<std::string>{
                            R"({"id":1,"ok":false,"error":"the launcher is still starting"})"}));
}

// The host must be exactly "main": a user part, a longer name or a port after it is rejected.
// Commands are allowed by full name, so dialog|open passing does not let dialog|save through.
TEST(OwnPage, only_the_shells_scheme_and_host_count) {
  EXPECT_TRUE(is_own_page_url("qhv://main"));
  EXPECT_TRUE(is_own_page_url("qhv://main/"));
  EXPECT_TRUE(is_own_page_url("qhv://main/index.html?x#y"));
  EXPECT_FALSE(is_own_page_url("qhv://main@evil/"));
  EXPECT_FALSE(is_own_page_url("qhv://mainframe/"));
  EXPECT_FALSE(is_own_page_url("qhv://main:80/"));
  EXPECT_FALSE(is_own_page_url("http://main/"));
  EXPECT_TRUE(page_may_call("plugin:dialog|open"));
  EXPECT_TRUE(page_may_call("get_app_key"));
  EXPECT_FALSE(page_may_call("plugin:dialog|save"));
  EXPECT_FALSE(page_may_call("plugin:event|emit"));
}

}  // namespace
}  // namespace qhv::shell
