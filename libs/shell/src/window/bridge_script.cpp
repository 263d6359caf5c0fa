#include "qv/shell/main_window.hpp"

namespace qv::shell {

std::string_view bridge_script() {
  return R"JS((function () {
  "use strict";
  Object.freeze(Object.prototype);
  const handler = window.webkit.messageHandlers.qv;
  const post = handler.postMessage.bind(handler);
  const listeners = new Map();
  const dropListeners = new Set();

  function invoke(cmd, args) {
    const message = { cmd: String(cmd), args: args === undefined || args === null ? {} : args };
    return post(message).then(function (reply) {
      if (reply && reply.ok === true) return reply.value;
      throw reply ? reply.error : "no reply";
    });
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
  const bridge = Object.freeze({ invoke: invoke, listen: listen, onFileDrop: onFileDrop, pattern: "brownfield" });
  Object.defineProperty(window, "__QV_BRIDGE__", { value: bridge, writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, "__QV_BRIDGE_EMIT__", { value: emit, writable: false, configurable: false, enumerable: false });
})();
)JS";
}

}  // namespace qv::shell
