// The window-system-free heart of the shell: takes the pages' messages, checks who sent them
// and what they name, hands commands to the command handler and dialogs to the window, and
// carries every answer and every event back to the pages on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_call.h"
#include "core/error.h"
#include "core/events.h"
#include "shell/protocol.h"

namespace qhv::shell {

// The thread that owns the windows and the web views.
class UiThread {
 public:
  virtual ~UiThread() = default;
  // Runs `work` on the UI thread, later; callable from any thread. Work posted after the
  // event loop has ended is dropped.
  virtual void post(std::function<void()> work) = 0;
};

// A dialog's failure is kind other; the page is answered with its text alone.
using OpenDialogDone = std::function<void(Result<std::optional<std::string>>)>;
using MessageDone = std::function<void(Result<std::string>)>;

// One page in one window. Every member is called on the UI thread.
class PageChannel {
 public:
  virtual ~PageChannel() = default;
  virtual std::string_view window_label() const = 0;
  // Hands one protocol line to the page.
  virtual void deliver(const std::string& line) = 0;
  // The file or folder chooser: the chosen path, none when cancelled, or the failure.
  // `done` runs once, on the UI thread.
  virtual void open_dialog(const OpenDialogOptions& options, OpenDialogDone done);
  // A message box: the label of the chosen button, or the failure.
  virtual void message(const MessageOptions& options, MessageDone done);
};

// The command handler: true when it took the call (and will answer it).
using CommandHandler = std::function<bool(commands::CommandCall)>;

class ShellCore final : public EventSink {
 public:
  using ChannelId = std::uint64_t;

  explicit ShellCore(std::shared_ptr<UiThread> ui);
  ~ShellCore() override;
  ShellCore(const ShellCore&) = delete;
  ShellCore& operator=(const ShellCore&) = delete;

  // Installed once start-up has finished; calls that arrive before it are refused.
  void set_command_handler(CommandHandler handler);

  // UI thread. The channel must stay alive until it is detached.
  ChannelId attach(PageChannel& channel);
  void detach(ChannelId id);

  // UI thread: one message from the page of channel `from`, whose web view currently shows
  // `page_url`. Only the program's own page in the main window is served.
  // Every message is answered: one that cannot be read, or has no usable id, with
  // {"id":null,"ok":false,"error":...}.
  void handle_message(ChannelId from, std::string_view page_url, std::string_view text);

  // UI thread: answers a message of channel `from` that could not even be taken (too long,
  // not text) with the refusal {"id":null,"ok":false,"error":why}.
  void refuse_message(ChannelId from, std::string_view why);

  // UI thread: calls taken from the pages that have not been answered yet.
  std::size_t outstanding_calls() const;

  // Any thread: the event goes to every attached page.
  void emit(std::string_view name, const nlohmann::ordered_json& payload) override;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace qhv::shell
