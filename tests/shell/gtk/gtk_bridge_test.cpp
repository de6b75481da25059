// The desktop shell with a real web view (run under a private X server): the bridge between
// the page and the command table, events, dialogs, and what the page is not allowed to do.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatch.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/gtk_window.h"
#include "shell/page_server.h"
#include "state/app_state.h"
#include "async/runtime.h"
#include "support/fake_platform.h"
#include "support/recording_exit.h"
#include "support/temp_dir.h"

namespace qhv::shell::gtk {
namespace {

using namespace std::chrono_literals;

// The script is a module loaded from the own origin, with no inline code, so the page also runs
// under the policy built below. It runs after parsing and leaves window.__loaded as the mark the
// tests wait for.
constexpr std::string_view kIndex =
    R"(<!doctype html><html><head><meta charset="utf-8"><title>t</title>)"
    R"(<script type="module" src="/assets/test.js"></script></head><body><p>bridge test</p></body></html>)";
constexpr std::string_view kScript = "window.__loaded = true;";

// Gives a view, not a copy, so the text must outlive the asset table that holds it. The two
// constants above do, being views of string literals.
std::span<const unsigned char> bytes_of(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// The limits only bound a failing wait: a loaded machine may take seconds to start a web
// view's processes.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
  // The condition is tested before the deadline, so one that already holds passes whatever the
  // limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The main context is polled without blocking, and the thread sleeps only when nothing was
    // dispatched. A blocking iteration could sit past the deadline with no event to wake it.
    // Conditions may call run_js, which spins this same loop one level deeper.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Filled by the completion callback in run_js. The flag is separate from the text because an empty
// string is a valid result.
struct JsOutcome {
  bool done = false;
  std::string value;
};

// Runs `body` as an async function in the page and answers the text it returns.
std::string run_js(WebKitWebView* view, std::string_view body) {
  JsOutcome outcome;
  // WebKit is told a length of -1 and reads up to the terminator, which a string_view need not
  // have; the copy supplies one.
  const std::string text(body);
  // The body may use await and return. A promise it returns is awaited first, so the callback runs
  // once the script has settled, on the main context that spin_until drives.
  webkit_web_view_call_async_javascript_function(
      view, text.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<JsOutcome*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        // A null value means the script threw or its promise was rejected, and then the error is
        // set. Its message becomes the result, so a failing comparison shows the JavaScript error.
        if (value != nullptr) {
          gchar* s = jsc_value_to_string(value);
          out->value = s;
          g_free(s);
          g_object_unref(value);
        } else {
          out->value = std::string("JS error: ") + error->message;
          g_error_free(error);
        }
        out->done = true;
      },
      &outcome);
  // An EXPECT, since gtest's ASSERT macros need a function returning void. After a timeout the
  // text returned is empty.
  EXPECT_TRUE(spin_until([&] { return outcome.done; })) << body;
  return outcome.value;
}

// One World serves the whole suite, because starting web views is slow. Page globals, saved
// settings and WebKit settings therefore carry over from one test to the next, and a test has to
// reset what it relies on.
class GtkBridge : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The display must be open before World creates its windows.
    ASSERT_TRUE(init_display()) << "no display";
    world_ = new World();
  }
  static void TearDownTestSuite() {
    delete world_;
    world_ = nullptr;
  }

  // Construction order matters: folders and handler are wired up first, the shell comes next, and
  // the constructor returns after waiting for both pages. Members are destroyed in reverse, so the
  // shell goes before the core and the asset table it was made with.
  struct World {
    World() {
      // Both known folders point into the temporary directory, so commands that look them up do
      // not get the user's real profile.
      folders->folders[platform::KnownFolder::RoamingAppData] = dir.path() / "roaming";
      folders->folders[platform::KnownFolder::LocalAppData] = dir.path() / "local";
      auto handle = std::make_shared<commands::AppHandle>(runtime.blocking_executor(),
                                                           std::make_shared<test::RecordingAppExit>());
      handle->identifier = "com.qhv-cn.launcher";
      handle->platform.known_folders = folders;
      handle->platform.opener = opener;
      handle->events = core;
      handle->runtime = runtime.executor();
      auto http = new_http_client_state("QHV-Launcher-CN/0.36.8", ProxyMode::none());
      auto state =
          std::make_shared<AppState>(new_app_state(default_launcher_settings(), std::move(*http),
                                                    dir.path() / "roaming" / "com.qhv-cn.launcher"));
      // Set before the shell exists, so a handler is in place by the time a page can call. The
      // lambda keeps its own CommandEnv, as the constructor's locals are gone when calls arrive.
      core->set_command_handler(
          [env = commands::CommandEnv{handle, state}](commands::CommandCall call) {
            return commands::dispatch_command(env, std::move(call));
          });
      assets = {{"/index.html", "text/html; charset=utf-8", bytes_of(kIndex)},
                {"/assets/test.js", "text/javascript; charset=utf-8", bytes_of(kScript)}};
      ShellOptions options;
      // Both windows load the same page, so a difference in what they may do comes from the window
      // and not from the content.
      options.windows = {{"main", "index.html", "main window", 800, 600, 400, 300},
                         {"extra", "index.html", "extra window", 400, 300, 200, 150}};
      options.assets = assets;
      options.content_security_policy = content_security_policy("https://api.qhv-cn.example");
      auto made = GtkShell::create(std::move(options), *core);
      if (!made) ADD_FAILURE() << made.error().display();
      shell = std::move(*made);
      for (std::string_view label : {"main", "extra"}) {
        WebKitWebView* view = shell->page_window(label)->web_view();
        EXPECT_TRUE(spin_until(
            [&] {
              // A view that has not begun to load also reports that it is not loading. Requiring
              // the final address as well rules that state out.
              const gchar* uri = webkit_web_view_get_uri(view);
              return !webkit_web_view_is_loading(view) && uri != nullptr &&
                     std::string_view(uri) == "qhv://main/index.html";
            },
            60s))
            << label;
        // The load can count as finished before the page's module script has run.
        EXPECT_TRUE(spin_until([&] { return run_js(view, "return String(window.__loaded);") == "true"; }, 60s))
            << label;
      }
    }

    // Declared first and so removed last, after the members that may still have files in it.
    test::TempDir dir;
    std::shared_ptr<test::FakeKnownFolders> folders = std::make_shared<test::FakeKnownFolders>();
    std::shared_ptr<test::FakeOpener> opener = std::make_shared<test::FakeOpener>();
    async::Runtime runtime{{.blocking_threads = 1}};
    std::shared_ptr<ShellCore> core = std::make_shared<ShellCore>(make_ui_thread());
    std::vector<Asset> assets;
    std::unique_ptr<GtkShell> shell;
  };

  // Tests use the main window unless they name another, since only that one may call commands.
  WebKitWebView* view(std::string_view label = "main") {
    return world_->shell->page_window(label)->web_view();
  }

  // A pointer rather than a static object, because World can be built only after init_display has
  // run.
  static World* world_;
};

GtkBridge::World* GtkBridge::world_ = nullptr;

// Joining both results in one string checks the served script and the injected bridge in a single
// trip. The assignment sits in a try because writing to a locked property is ignored in sloppy
// mode but throws in strict mode.
TEST_F(GtkBridge, the_page_is_served_with_its_script_and_the_bridge_in_place) {
  EXPECT_EQ(run_js(view(), "return String(window.__loaded) + ' ' + typeof window.__QHV__.invoke;"),
            "true function");
  // The bridge cannot be replaced by the page's own code.
  EXPECT_EQ(
      run_js(view(), "try { window.__QHV__ = null; } catch (e) {} return typeof window.__QHV__;"),
      "object");
}

TEST_F(GtkBridge, commands_resolve_with_their_value_and_reject_with_errors_or_shell_texts) {
  // Outcomes are collected in one object and returned as JSON, since run_js hands back text only.
  // Saving comes before loading, so reading LIVE back shows that the setting was kept. Rejections
  // are stored unchanged, which lets the checks tell a plain text from an error object.
  const std::string out = run_js(view(), R"JS(
    const q = window.__QHV__;
    const out = {};
    out.version = await q.invoke('get_launcher_version', {});
    out.saved = await q.invoke('save_settings', { settings: { selected_channel: 'LIVE' } });
    out.loaded = (await q.invoke('load_settings', {})).selected_channel;
    for (const [key, cmd, args] of [['unknown', 'nope', {}],
                                    ['refused', 'open_external_url', { url: 'ftp://x' }],
                                    ['missing', 'pause_install', { jobId: 'j' }],
                                    ['plugin', 'plugin:fs|read_text_file', { path: '/etc/passwd' }]]) {
      try { await q.invoke(cmd, args); out[key] = 'resolved'; } catch (e) { out[key] = e; }
    }
    return JSON.stringify(out);
  )JS");
  auto got = nlohmann::json::parse(out);
  EXPECT_EQ(got["version"], nlohmann::json::parse(R"({"current":"0.36.8"})"));
  // Holds for a null and for an undefined result: JSON.stringify drops undefined members, and
  // operator[] on a non-const json yields null for an absent key.
  EXPECT_TRUE(got["saved"].is_null());
  EXPECT_EQ(got["loaded"], "LIVE");
  EXPECT_EQ(got["unknown"], "Command nope not found");
  // An error from the command itself arrives as an object with kind and message, whereas the
  // shell's own refusals around it are plain strings.
  EXPECT_EQ(got["refused"],
            nlohmann::json::parse(R"({"kind":"other","message":"仅允许打开 http/https 链接"})"));
  // The call passed jobId but no paused, so it failed while its arguments were being read.
  EXPECT_EQ(got["missing"],
            "invalid args `paused` for command `pause_install`: command pause_install "
            "missing required key paused");
  EXPECT_EQ(got["plugin"], "Command plugin:fs|read_text_file not found");
  // The ftp address was turned down before it reached the opener.
  EXPECT_TRUE(world_->opener->opened.empty());
}

TEST_F(GtkBridge, events_reach_every_listener_until_it_unlistens) {
  // The function that listen returns is kept on window, because each run_js call has its own scope
  // and a later one has to call it.
  run_js(view(), R"JS(
    window.__got = [];
    window.__stop = window.__QHV__.listen('install://log', (p) => window.__got.push(p));
    window.__QHV__.listen('install://progress', (p) => window.__got.push('progress'));
    return '';
  )JS");
  nlohmann::ordered_json line;
  line["job_id"] = "j";
  // A non-ASCII sign, the U+2028 line separator and a closing script tag would show up as a
  // changed or lost message if the payload were not escaped properly on its way into the page.
  line["message"] = "安装完成 ✓ \u2028 </script>";
  auto got = [&] { return nlohmann::json::parse(run_js(view(), "return JSON.stringify(window.__got);")); };
  world_->core->emit("install://log", line);
  // Nothing listens for this name here, so it must leave no entry in __got.
  world_->core->emit("proxy://changed", nullptr);
  ASSERT_TRUE(spin_until([&] { return !got().empty(); }));
  run_js(view(), "window.__stop(); return '';");
  world_->core->emit("install://log", line);
  // Events arrive in the order they were sent: once this one is in, the line above would
  // have been too.
  world_->core->emit("install://progress", nullptr);
  // If the second log line had still been delivered, it would be entry two and progress entry
  // three. The comparison below would then fail, as it expects exactly the first line followed by
  // progress.
  ASSERT_TRUE(spin_until([&] { return got().size() >= 2; }));
  EXPECT_EQ(got(), nlohmann::json::array({nlohmann::json(line), "progress"}));
}

// The same command resolves from the main window in an earlier test. Here the bridge is present
// but the call is refused, with a text distinct from the one for unknown commands.
TEST_F(GtkBridge, only_the_main_window_may_call) {
  EXPECT_EQ(run_js(view("extra"), R"JS(
    try { await window.__QHV__.invoke('get_launcher_version', {}); return 'resolved'; }
    catch (e) { return e; }
  )JS"),
            "Command get_launcher_version not allowed");
}

TEST_F(GtkBridge, the_policy_keeps_inline_and_foreign_code_out) {
  // An inline script runs synchronously on insertion when it is permitted, so its flag can be read
  // on the next line. The foreign script and the frame settle later and need promises. Reading
  // into a frame of another origin throws, which leaves framed false.
  const std::string out = run_js(view(), R"JS(
    const out = {};
    const inline = document.createElement('script');
    inline.textContent = 'window.__inline = true;';
    document.head.appendChild(inline);
    out.inline = window.__inline === true;
    try { eval('1'); out.eval = true; } catch (e) { out.eval = false; }
    const foreign = document.createElement('script');
    foreign.src = 'https://example.com/x.js';
    out.foreign = await new Promise((resolve) => {
      foreign.onload = () => resolve(true);
      foreign.onerror = () => resolve(false);
      document.head.appendChild(foreign);
    });
    const frame = document.createElement('iframe');
    frame.src = '/index.html';
    document.body.appendChild(frame);
    // The policy refuses the frame (a violation event), or it loads without the bridge.
    await new Promise((resolve) => {
      frame.onload = resolve;
      document.addEventListener('securitypolicyviolation', (e) => {
        if (e.violatedDirective.startsWith('frame-src')) resolve();
      });
    });
    let framed = false;
    try { framed = !!(frame.contentWindow && frame.contentWindow.__QHV__); } catch (e) {}
    out.frame = framed;
    return JSON.stringify(out);
  )JS");
  EXPECT_EQ(
      nlohmann::json::parse(out),
      nlohmann::json::parse(R"({"inline":false,"eval":false,"foreign":false,"frame":false})"));
}

// The navigations a view asks a decision on (an emission hook sees every emission first),
// and those that a handler connected after the window's own still gets: the window decides
// in its handler and ends the emission when it refuses.
struct Decisions {
  // Entries in both lists have the form "navigation <uri>" or "new window <uri>", as decision_text
  // writes them.
  std::vector<std::string> asked;
  std::vector<std::string> passed_on;
};

std::string decision_text(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  // Response decisions are a different GObject type, so the cast below would not fit them. The
  // empty text tells both recorders to skip the entry.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return "";
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return std::string(type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? "new window " : "navigation ") +
         (uri != nullptr ? uri : "");
}

gboolean record_asked(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
  // A signal's values start with the emitting instance at index 0, so the decision is at 1 and its
  // type at 2.
  const std::string text = decision_text(WEBKIT_POLICY_DECISION(g_value_get_object(&values[1])),
                                         static_cast<WebKitPolicyDecisionType>(g_value_get_enum(&values[2])));
  if (!text.empty()) static_cast<Decisions*>(data)->asked.push_back(text);
  // TRUE keeps the hook installed; FALSE would remove it after the first emission.
  return TRUE;
}

gboolean record_passed_on(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  const std::string text = decision_text(decision, type);
  if (!text.empty()) static_cast<Decisions*>(data)->passed_on.push_back(text);
  // FALSE leaves the decision open and lets the emission go on, so this recorder only watches.
  return FALSE;
}

TEST_F(GtkBridge, navigation_away_and_new_windows_are_refused) {
  Decisions decisions;
  const guint signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
  // The hook belongs to the signal, not to one view, so it also sees emissions from the extra
  // window.
  const gulong hook = g_signal_add_emission_hook(signal, 0, record_asked, &decisions, nullptr);
  // Handlers run in the order they were connected. The window connected its own earlier, so this
  // one is reached only if that handler lets the emission continue.
  const gulong after = g_signal_connect(view(), "decide-policy", G_CALLBACK(record_passed_on), &decisions);
  // WebKit's own blocker refuses a script's window.open before the window is asked; with it
  // out of the way the window's own rule answers (no view: open gives null).
  WebKitSettings* settings = webkit_web_view_get_settings(view());
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  // Assigning location.href merely schedules the navigation, so the script can return before the
  // view has asked. The wait that follows covers that gap.
  EXPECT_EQ(run_js(view(), R"JS(
    const opened = window.open('https://example.com/');
    location.href = 'https://example.com/';
    return String(opened);
  )JS"),
            "null");
  // Each decision is taken within its emission: once the view has asked, it is taken.
  EXPECT_TRUE(spin_until([&] {
    return std::find(decisions.asked.begin(), decisions.asked.end(), "navigation https://example.com/") !=
           decisions.asked.end();
  })) << ::testing::PrintToString(decisions.asked);
  // The view is shared and both recorders point at the local decisions, so the setting, hook and
  // handler must be undone before the test returns. Up to here only EXPECT checks are used; an
  // ASSERT could return early and skip this.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_remove_emission_hook(signal, hook);
  g_signal_handler_disconnect(view(), after);
  EXPECT_EQ(decisions.passed_on, std::vector<std::string>{}) << "the window let these through";
  // A refused navigation must leave the page and its bridge as they were, which later tests depend
  // on too.
  EXPECT_STREQ(webkit_web_view_get_uri(view()), "qhv://main/index.html");
  EXPECT_EQ(run_js(view(), "return typeof window.__QHV__;"), "object");
}

// Answers the first dialog of type `type` that appears with `response`.
bool answer_dialog(GType type, gint response) {
  GtkWidget* found = nullptr;
  spin_until([&] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
      // Hidden toplevels are skipped. The loop does not stop at a match, so if several fit, the
      // last in the list is taken.
      if (G_TYPE_CHECK_INSTANCE_TYPE(w->data, type) &&
          gtk_widget_get_visible(GTK_WIDGET(w->data))) {
        found = GTK_WIDGET(w->data);
      }
    }
    // Only the list belongs to the caller; the windows in it do not.
    g_list_free(windows);
    return found != nullptr;
  });
  if (found == nullptr) return false;
  // Emits the dialog's response signal, as a click on the matching button would, so no simulated
  // input is needed.
  gtk_dialog_response(GTK_DIALOG(found), response);
  return true;
}

TEST_F(GtkBridge, dialogs_answer_the_chosen_label_or_null_when_cancelled) {
  // Closing the box by its window frame (DELETE_EVENT) must give the same answer as the cancel
  // button.
  for (auto [response, label] :
       {std::pair{GTK_RESPONSE_OK, "仍要启动"}, std::pair{GTK_RESPONSE_CANCEL, "取消"},
        std::pair{GTK_RESPONSE_DELETE_EVENT, "取消"}}) {
    // The promise is stored, not awaited: run_js would otherwise wait for an answer that is given
    // only after it returns. Resetting __answer each round keeps the previous answer from ending
    // the wait below.
    run_js(view(), R"JS(
      window.__answer = undefined;
      window.__QHV__.message('继续吗?', { title: '提示', kind: 'warning', okLabel: '仍要启动', cancelLabel: '取消' })
        .then((v) => { window.__answer = v; }, (e) => { window.__answer = 'rejected ' + e; });
      return '';
    )JS");
    ASSERT_TRUE(answer_dialog(GTK_TYPE_MESSAGE_DIALOG, response));
    spin_until([&] { return run_js(view(), "return String(window.__answer);") != "undefined"; });
    EXPECT_EQ(run_js(view(), "return String(window.__answer);"), label);
  }

  // The marker is the text 'pending', so that the null expected from a cancelled dialog counts as
  // an answer.
  run_js(view(), R"JS(
    window.__picked = 'pending';
    window.__QHV__.openDialog({ directory: false, multiple: false, title: '选择离线包',
                                filters: [{ name: 'Zip', extensions: ['zip'] }] })
      .then((v) => { window.__picked = v; }, (e) => { window.__picked = 'rejected ' + e; });
    return '';
  )JS");
  ASSERT_TRUE(answer_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, GTK_RESPONSE_CANCEL));
  spin_until([&] { return run_js(view(), "return String(window.__picked);") != "pending"; });
  EXPECT_EQ(run_js(view(), "return String(window.__picked);"), "null");
}

}  // namespace
}  // namespace qhv::shell::gtk
