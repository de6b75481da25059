/*
 * Builds the JavaScript that gives the page its bridge by filling two placeholders in a fixed
 * template. In the page, a call takes the next id, parks its promise callbacks in `pending` under
 * that id and leaves as JSON. An answer with the same id removes the entry and settles the
 * promise, so a second answer with that id is dropped. A line with a string `event` goes to that
 * event's listeners instead, over a copy of the set, so a handler may unlisten while it runs. The
 * script does nothing in a subframe or where `__QHV__` already exists.
 */
#include "shell/bridge_script.h"

#include <nlohmann/json.hpp>

namespace qhv::shell {

namespace {

// Answers and events arrive as protocol lines through the receiver; calls leave as protocol
// lines through `post`. Subscriptions are kept here: every event reaches the page, and the
// page's own listeners decide what to do with it.
constexpr std::string_view kScript = R"JS((function () {
  'use strict';
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, '__QHV__')) return;
  const post = @POST@;
  const receiverName = @RECEIVER@;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  function send(cmd, body) {
    return new Promise(function (resolve, reject) {
      const id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        post(JSON.stringify(Object.assign({ id: id, cmd: cmd }, body)));
      } catch (err) {
        pending.delete(id);
        reject(String((err && err.message) || err));
      }
    });
  }

  function isBytes(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  }

  const bridge = {
    invoke: function (cmd, args) {
      if (typeof cmd !== 'string') return Promise.reject('command name must be a string');
      if (isBytes(args)) return send(cmd, { bytes: true });
      return send(cmd, { args: args === undefined ? {} : args });
    },
    listen: function (event, handler) {
      if (typeof handler !== 'function') throw new TypeError('listen: handler must be a function');
      const name = String(event);
      let set = listeners.get(name);
      if (!set) {
        set = new Set();
        listeners.set(name, set);
      }
      const entry = function (payload) { handler(payload); };
      set.add(entry);
      return function unlisten() {
        set.delete(entry);
        if (set.size === 0 && listeners.get(name) === set) listeners.delete(name);
      };
    },
    openDialog: function (options) {
      return send('plugin:dialog|open', { args: options || {} });
    },
    message: function (text, options) {
      return send('plugin:dialog|message',
                  { args: Object.assign({}, options || {}, { message: String(text) }) });
    },
  };

  function receive(line) {
    let msg;
    try {
      msg = JSON.parse(line);
    } catch (err) {
      return;
    }
    if (msg === null || typeof msg !== 'object') return;
    if (typeof msg.event === 'string') {
      const set = listeners.get(msg.event);
      if (!set) return;
      const payload = msg.payload === undefined ? null : msg.payload;
      for (const entry of Array.from(set)) {
        try {
          entry(payload);
        } catch (err) {
          console.error(err);
        }
      }
      return;
    }
    const waiter = pending.get(msg.id);
    if (!waiter) return;
    pending.delete(msg.id);
    if (msg.ok === true) waiter.resolve(msg.value === undefined ? null : msg.value);
    else waiter.reject(msg.error);
  }

  const fixed = { enumerable: false, configurable: false, writable: false };
  Object.defineProperty(window, '__QHV__', Object.assign({ value: Object.freeze(bridge) }, fixed));
  Object.defineProperty(window, receiverName, Object.assign({ value: receive }, fixed));
})();
)JS";

// Works in place, from left to right. `from` must not be empty: an empty text matches at every
// position, and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a `to` that contains `from` is not expanded
  // again.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string bridge_script(std::string_view post_function) {
  std::string script(kScript);
  // dump() adds the quotes that turn the name into a JavaScript string literal, which the script
  // passes to defineProperty as a property name.
  replace_all(script, "@RECEIVER@", nlohmann::json(kReceiverName).dump());
  // Filled last, so the back end's code is not searched for the other placeholder. It lands
  // between `const post =` and a semicolon and so must be an expression.
  replace_all(script, "@POST@", post_function);
  return script;
}

}  // namespace qhv::shell
