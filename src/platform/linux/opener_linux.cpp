// Opening on Linux: xdg-open, given the text as one argument, and its exit status read.
#include <unistd.h>

#include <future>
#include <thread>

#include <fmt/format.h>

#include "platform/linux/opener_linux.h"

namespace qhv::platform {

namespace {

// xdg-open's documented exit statuses.
std::string exit_reason(int status) {
  std::string_view why;
  switch (status) {
    case 1: why = "error in the command line"; break;
    case 2: why = "the file or folder does not exist"; break;
    case 3: why = "no program to open it was found"; break;
    case 4: why = "the program that opens it failed"; break;
    default: return fmt::format("xdg-open exited with status {}", status);
  }
  return fmt::format("xdg-open exited with status {} ({})", status, why);
}

class XdgOpener final : public Opener {
 public:
  XdgOpener(std::shared_ptr<Spawner> spawner, XdgOpenerOptions options)
      : spawner_(std::move(spawner)), options_(std::move(options)) {}

  Status open(const std::string& path_or_url) override {
    for (const auto& candidate : options_.programs) {
      if (::access(candidate.c_str(), X_OK) != 0) continue;
      auto child = spawner_->spawn({candidate, {path_or_url}, {}, true});
      if (!child) return fail(LauncherError::other(child.error().display()));
      return await_answer(std::move(*child));
    }
    return fail(LauncherError::other("xdg-open is not installed"));
  }

 private:
  // The child is reaped by a thread of its own, which outlives this call when xdg-open is
  // still running at the end of the wait.
  Status await_answer(std::shared_ptr<ChildProcess> child) const {
    auto exit = std::make_shared<std::promise<Result<std::optional<int>>>>();
    std::future<Result<std::optional<int>>> answer = exit->get_future();
    std::thread([child, exit] { exit->set_value(child->wait()); }).detach();
    if (answer.wait_for(options_.settle) == std::future_status::timeout) return {};
    auto status = answer.get();
    if (!status) return fail(LauncherError::other(status.error().display()));
    if (!*status) return fail(LauncherError::other("xdg-open was killed by a signal"));
    if (**status != 0) return fail(LauncherError::other(exit_reason(**status)));
    return {};
  }

  std::shared_ptr<Spawner> spawner_;
  XdgOpenerOptions options_;
};

}  // namespace

std::unique_ptr<Opener> make_xdg_opener(std::shared_ptr<Spawner> spawner, XdgOpenerOptions options) {
  return std::make_unique<XdgOpener>(std::move(spawner), std::move(options));
}

std::unique_ptr<Opener> make_system_opener(std::shared_ptr<Spawner> spawner) {
  return make_xdg_opener(std::move(spawner), {});
}

}  // namespace qhv::platform
