/*
 * Routes each page message to a dialog, the command handler or a refusal, and brings the answer
 * back through Shared::deliver. handle_message parses the message, counts it as outstanding,
 * checks the sender and then picks the route by command name. Answers may come later and from
 * another thread, so they are posted to the UI thread, where the channel is looked up again by id.
 * Events from emit take the same posted way, but go to the attached channels without being
 * counted.
 */
#include "shell/shell_core.h"

#include <map>

#include "commands/dispatch.h"
#include "core/log.h"
#include "shell/allow_list.h"

namespace qhv::shell {

namespace {

constexpr std::string_view kLogTarget = "launcher_app_lib::shell";
constexpr std::string_view kNoDialogs = "dialogs are not available in this shell";
constexpr std::string_view kNotReady = "the launcher is still starting";

}  // namespace

// The default for a window without dialogs: `done` runs before this returns, with a failure that
// the page receives as its answer.
void PageChannel::open_dialog(const OpenDialogOptions&, OpenDialogDone done) {
  done(fail(LauncherError::other(std::string(kNoDialogs))));
}

void PageChannel::message(const MessageOptions&, MessageDone done) {
  done(fail(LauncherError::other(std::string(kNoDialogs))));
}

// Owned by ShellCore, while posted work and answer callbacks hold only weak pointers. An answer
// that arrives after the core is gone therefore finds nothing and is dropped.
struct ShellCore::Shared {
  std::shared_ptr<UiThread> ui;
  // UI thread only.
  std::map<ChannelId, PageChannel*> channels;
  // Ids only count up and are not reused on detach, so a late answer cannot reach a page attached
  // afterwards.
  ChannelId next_id = 1;
  CommandHandler handler;
  // Raised when a message is taken and lowered in deliver's posted work. A second answer to one
  // call would lower it twice, and at zero the unsigned count would wrap.
  std::size_t outstanding = 0;

  // Any thread: carries the answer `line` to the page of `id` on the UI thread, if it is
  // still there. Every call taken from a page gets exactly one of these.
  static void deliver(const std::weak_ptr<Shared>& weak, ChannelId id, std::string line) {
    auto self = weak.lock();
    if (!self) return;
    // The posted work captures `weak` rather than `self`, so a waiting queue does not keep the
    // state alive.
    self->ui->post([weak, id, line = std::move(line)] {
      auto alive = weak.lock();
      if (!alive) return;
      // Lowered before the lookup, so a call whose page has been detached still counts as
      // finished.
      --alive->outstanding;
      if (auto it = alive->channels.find(id); it != alive->channels.end())
        it->second->deliver(line);
    });
  }
};

ShellCore::ShellCore(std::shared_ptr<UiThread> ui) : shared_(std::make_shared<Shared>()) {
  shared_->ui = std::move(ui);
}

ShellCore::~ShellCore() = default;

void ShellCore::set_command_handler(CommandHandler handler) {
  shared_->handler = std::move(handler);
}

ShellCore::ChannelId ShellCore::attach(PageChannel& channel) {
  const ChannelId id = shared_->next_id++;
  shared_->channels.emplace(id, &channel);
  return id;
}

void ShellCore::detach(ChannelId id) {
  shared_->channels.erase(id);
}

void ShellCore::handle_message(ChannelId from, std::string_view page_url, std::string_view text) {
  auto it = shared_->channels.find(from);
  if (it == shared_->channels.end()) return;
  PageChannel& channel = *it->second;
  std::weak_ptr<Shared> weak = shared_;

  auto request = parse_page_request(text);
  if (!request) {
    // refuse_message does its own logging and counting, so this returns before the increment
    // below.
    if (!request.error().id) return refuse_message(from, request.error().text);
    log::warn(kLogTarget, "refused a malformed message from the page: {}", request.error().text);
    ++shared_->outstanding;
    Shared::deliver(weak, from,
                    answer_line(request.error().id,
                                commands::CommandAnswer::rejected_text(request.error().text)));
    return;
  }
  const std::uint64_t call_id = request->id;
  // From here on each path must lead to exactly one deliver, or the count never returns to its old
  // value.
  ++shared_->outstanding;
  // Captures by reference, so it is good only during this call; the callbacks that may run later
  // capture their values instead.
  auto reject = [&](std::string_view why) {
    Shared::deliver(weak, from, answer_line(call_id, commands::CommandAnswer::rejected_text(why)));
  };

  // Stands before the dialog operations as well as the commands, so neither is reached from
  // another window or origin.
  if (channel.window_label() != kMainWindowLabel || !is_own_page_url(page_url)) {
    log::warn(kLogTarget, "refused {} from a page outside the main window's own origin",
              request->cmd);
    reject(not_allowed_text(request->cmd));
    return;
  }

  if (request->cmd == kOpenDialogOp) {
    auto options = read_open_dialog_options(request->args);
    if (!options) return reject(options.error().message);
    // Three outcomes: a failure rejects with its text, a cancelled chooser resolves to null, and a
    // path resolves to a JSON string.
    channel.open_dialog(*options, [weak, from, call_id](auto chosen) {
      auto answer = !chosen    ? commands::CommandAnswer::rejected_text(chosen.error().text())
                    : !*chosen ? commands::CommandAnswer::resolved("null")
                               : commands::CommandAnswer::resolved(nlohmann::json(**chosen).dump(
                                     -1, ' ', false, nlohmann::json::error_handler_t::replace));
      Shared::deliver(weak, from, answer_line(call_id, answer));
    });
    return;
  }
  if (request->cmd == kMessageOp) {
    auto options = read_message_options(request->args);
    if (!options) return reject(options.error().message);
    channel.message(*options, [weak, from, call_id](auto label) {
      auto answer = label ? commands::CommandAnswer::resolved(nlohmann::json(*label).dump(
                                -1, ' ', false, nlohmann::json::error_handler_t::replace))
                          : commands::CommandAnswer::rejected_text(label.error().text());
      Shared::deliver(weak, from, answer_line(call_id, answer));
    });
    return;
  }

  if (!page_may_call(request->cmd)) return reject(commands::command_not_found_text(request->cmd));
  // Dialogs were handled above, so they work even before the handler is installed.
  if (!shared_->handler) return reject(kNotReady);

  commands::CommandCall call;
  call.name = request->cmd;
  call.args = std::move(request->args);
  call.bytes_payload = request->bytes_payload;
  call.respond = [weak, from, call_id](commands::CommandAnswer answer) {
    Shared::deliver(weak, from, answer_line(call_id, answer));
  };
  // Copied because `call` is moved into the handler, and the refusal still needs the name. A
  // handler that returns false must not have used `respond`, or the call would be answered twice.
  std::string name = call.name;
  if (!shared_->handler(std::move(call))) reject(commands::command_not_found_text(name));
}

void ShellCore::refuse_message(ChannelId from, std::string_view why) {
  if (!shared_->channels.contains(from)) return;
  log::warn(kLogTarget, "refused a malformed message from the page: {}", why);
  ++shared_->outstanding;
  Shared::deliver(shared_, from,
                  answer_line(std::nullopt, commands::CommandAnswer::rejected_text(why)));
}

std::size_t ShellCore::outstanding_calls() const {
  return shared_->outstanding;
}

void ShellCore::emit(std::string_view name, const nlohmann::ordered_json& payload) {
  std::weak_ptr<Shared> weak = shared_;
  // The line is built on the calling thread, so `payload` need not outlive the call. The receivers
  // are the channels attached when the work runs.
  shared_->ui->post([weak, line = event_line(name, payload)] {
    auto alive = weak.lock();
    if (!alive) return;
    for (auto& [id, channel] : alive->channels) channel->deliver(line);
  });
}

}  // namespace qhv::shell
