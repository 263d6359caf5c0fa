#include "qv/platform/json/write.hpp"
#include "qv/shell/main_window.hpp"

namespace qv::shell {

namespace {

// The script up to the key, then the rest. The key lives only in the closure: page script can read
// the source of the bridge's functions, and it holds the name `key`, never its value.
constexpr std::string_view kFreezePrototype = "Object.freeze(Object.prototype);\n";
constexpr std::string_view kBridgeHead = R"JS((function () {
  "use strict";
  const key = )JS";

constexpr std::string_view kBridgePattern = R"JS(;
  const pattern = )JS";

constexpr std::string_view kBridgeTail = R"JS(;
  const handler = window.webkit.messageHandlers.qv;
  const post = handler.postMessage.bind(handler);
  const then = Promise.prototype.then;
  const parse = JSON.parse;
  const listeners = new Map();
  const dropListeners = new Set();

  // The window answers every call as the message of a rejected promise: that message is the JSON
  // text {"ok":true,"value":...} or {"ok":false,"error":...}. A failure of WebKit's own (a value
  // that cannot be sent, say) is passed on as it is.
  function answer(failure) {
    let reply;
    try {
      reply = parse(String(failure && failure.message));
    } catch (e) {
      throw failure;
    }
    if (reply === null || typeof reply !== "object" || typeof reply.ok !== "boolean") throw failure;
    if (reply.ok) return reply.value;
    throw reply.error;
  }
  function unanswered() {
    throw "no reply";
  }
  function invoke(cmd, args) {
    const message = { cmd: String(cmd), args: args === undefined || args === null ? {} : args, key: key };
    return then.call(post(message), unanswered, answer);
  }
  function listen(event, cb) {
    const name = String(event);
    let set = listeners.get(name);
    if (!set) {
      set = new Set();
      listeners.set(name, set);
    }
    const entry = { cb: cb };
    set.add(entry);
    return function () { set.delete(entry); };
  }
  function onFileDrop(cb) {
    const entry = { cb: cb };
    dropListeners.add(entry);
    return function () { dropListeners.delete(entry); };
  }
  function emit(event, payload) {
    if (event === "qv://file-drop") {
      const paths = payload && Array.isArray(payload.paths) ? payload.paths.slice() : [];
      for (const entry of Array.from(dropListeners)) {
        try { entry.cb(paths); } catch (e) { console.error(e); }
      }
      return;
    }
    const set = listeners.get(event);
    if (!set) return;
    for (const entry of Array.from(set)) {
      try { entry.cb(payload); } catch (e) { console.error(e); }
    }
  }
  // Files dropped on the page reach it through onFileDrop; the browser's own answer to a file
  // drop, opening the file in place of the page, is never wanted.
  function keepFileDrops(e) {
    const types = e.dataTransfer ? Array.from(e.dataTransfer.types) : [];
    if (types.indexOf("Files") >= 0 || types.indexOf("text/uri-list") >= 0) e.preventDefault();
  }
  window.addEventListener("dragover", keepFileDrops);
  window.addEventListener("drop", keepFileDrops);
  const bridge = Object.freeze({ invoke: invoke, listen: listen, onFileDrop: onFileDrop, pattern: pattern });
  Object.defineProperty(window, "__QV_BRIDGE__", { value: bridge, writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, "__QV_BRIDGE_EMIT__", { value: emit, writable: false, configurable: false, enumerable: false });
})();
)JS";

}  // namespace

std::string bridge_script(std::string_view invoke_key, bool freeze_prototype, std::string_view pattern) {
  std::string script;
  if (freeze_prototype) script += kFreezePrototype;
  script += kBridgeHead;
  json::write_string(invoke_key, script);
  script += kBridgePattern;
  json::write_string(pattern, script);
  script += kBridgeTail;
  return script;
}

}  // namespace qv::shell
