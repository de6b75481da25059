// The script the shell injects into its own page before the page's scripts run: it defines
// window.__QHV__ (invoke, listen, openDialog, message) on top of one message channel to the
// native side, and the receiver for the shell's answer and event lines.
#pragma once

#include <string>
#include <string_view>

namespace qhv::shell {

// The name of the function through which the shell hands the page one protocol line.
inline constexpr std::string_view kReceiverName = "__QHV_RECEIVE__";

// The bridge script. `post_function` is a JavaScript function expression of the web view
// back end that sends one text message to the native side, for example
// "(text) => window.webkit.messageHandlers.qhv.postMessage(text)".
std::string bridge_script(std::string_view post_function);

}  // namespace qhv::shell
