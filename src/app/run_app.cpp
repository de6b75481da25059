#include "app/run_app.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/app_context.h"
#include "app/app_exit.h"
#include "app/focus.h"
#include "app/setup.h"
#include "commands/dispatch.h"
#include "platform/SingleInstance.h"
#include "platform/StackThread.h"
#include "shell/gtk/gtk_shell.h"

namespace qhv::app {

namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// The context is built once, on a thread with a large stack of its own.
AppContext build_context() {
  std::optional<Result<AppContext>> built;
  auto ran =
      platform::run_on_stack_thread(kContextStackBytes, [&] { built = generated_context(); });
  if (!ran)
    exit_startup_failure(
        fmt::format("unable to create thread with 8MiB stack: {}", ran.error().display()));
  if (!built || !*built) {
    exit_startup_failure(fmt::format("the generated context failed during its creation: {}",
                                     built ? built->error().display() : "no result"));
  }
  return std::move(**built);
}

}  // namespace

void run_app() {
  AppContext context = build_context();
  platform::Platform platform = platform::make_system_platform();

  // A second start hands over to the running instance and ends here, before any window.
  // The guard's callback runs on its own thread; the focus request is queued to the UI.
  std::shared_ptr<shell::UiThread> ui = shell::gtk::make_ui_thread();
  shell::gtk::GtkShell* windows = nullptr;
  std::unique_ptr<platform::SingleInstanceGuard> guard;
  if (auto folder =
          platform::single_instance_folder(*platform.environment, *platform.known_folders)) {
    std::error_code ec;
    platform::SecondStart self{{}, std::filesystem::current_path(ec).string()};
    auto instance = platform::acquire_single_instance(
        context.identifier, *folder, self, [ui, &windows](platform::SecondStart start) {
          ui->post([&windows, start = std::move(start)] {
            if (windows != nullptr) focus_main_window(*windows, start.args, start.working_dir);
          });
        });
    if (instance && !instance->is_primary()) {
      if (!instance->notified)
        std::fprintf(stderr, "the running launcher did not answer the start signal\n");
      std::exit(EXIT_SUCCESS);
    }
    if (instance) {
      guard = std::move(instance->guard);
    } else {
      std::fprintf(stderr, "single-instance guard unavailable: %s\n",
                   instance.error().display().c_str());
    }
  }

  if (!shell::gtk::init_display())
    exit_startup_failure("running the application failed: cannot open the display");

  auto core = std::make_shared<shell::ShellCore>(ui);
  Application app;
  // One worker, as the run time allows: our coroutines' timeouts and tickers rely on it.
  app.runtime = std::make_unique<async::Runtime>();
  // The exit reads the application only when it runs, by then set up.
  auto app_exit = make_main_thread_exit(
      {.ui = ui, .app = &app, .process_exit = platform.process_exit, .flush_output = [] { std::fflush(nullptr); }});
  app.handle = std::make_shared<commands::AppHandle>(app.runtime->blocking_executor(),
                                                     std::move(app_exit));
  app.handle->identifier = context.identifier;
  app.handle->platform = platform;
  app.handle->events = core;
  app.handle->runtime = app.runtime->executor();

  setup_app(app);
  core->set_command_handler([env = app.command_env()](commands::CommandCall call) {
    return commands::dispatch_command(env, std::move(call));
  });

  auto shell = shell::gtk::GtkShell::create(
      {context.windows, context.assets, context.content_security_policy}, *core);
  if (!shell)
    exit_startup_failure(
        fmt::format("running the application failed: {}", shell.error().display()));
  windows = shell->get();
  (*shell)->run();

  // The main window is closed: the process ends. Background tasks are not awaited; the
  // lines already queued for the log file are written first.
  windows = nullptr;
  shell->reset();
  if (app.log_guard) app.log_guard->flush();
  std::fflush(nullptr);
  std::_Exit(EXIT_SUCCESS);
}

}  // namespace qhv::app
