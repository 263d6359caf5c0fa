// A child frame of the window's page, served from the program's own origin: it posts commands
// straight to the window's message handler, without the bridge, and tells its parent what it got.
const handler = window.webkit && window.webkit.messageHandlers ? window.webkit.messageHandlers.qv : undefined;
const state = { bridge: typeof window.__QV_BRIDGE__, handler: typeof handler, answers: [] };

function post(label, message) {
  try {
    handler.postMessage(message).then(
      (value) => state.answers.push(`${label}: resolved ${JSON.stringify(value)}`),
      (error) => state.answers.push(`${label}: rejected ${String(error && error.message ? error.message : error)}`),
    );
  } catch (error) {
    state.answers.push(`${label}: threw ${String(error)}`);
  }
}

if (handler) {
  post("no key", { cmd: "soak_probe", args: { from: "no key" } });
  post("wrong key", { cmd: "soak_probe", args: { from: "wrong key" }, key: "0".repeat(64) });
  post("key not text", { cmd: "soak_probe", args: { from: "key not text" }, key: 7 });
}
window.addEventListener("message", (event) => {
  if (event.data === "report") parent.postMessage({ child: state }, "*");
});
parent.postMessage("sent", "*");
