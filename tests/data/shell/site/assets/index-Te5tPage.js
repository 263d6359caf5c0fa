// Test page of the window test: calls commands through the bridge and reports what came back
// through the "echo" command, which the test's dispatcher logs.
import { describe } from "./util-Ut1l_x9Z.js";

const root = document.getElementById("root");
const bar = document.createElement("div");
bar.id = "bar";
root.appendChild(bar);
const text = document.createElement("p");
text.textContent = "window test page";
root.appendChild(text);

// Files dropped on the window arrive through onFileDrop only, never through listen().
let listenSawDrop = false;
window.__QV_BRIDGE__.listen("qv://file-drop", () => {
  listenSawDrop = true;
});
window.__QV_BRIDGE__.onFileDrop((paths) => {
  window.__QV_BRIDGE__.invoke("test_drop", { paths, listenSawDrop });
});

async function run() {
  const bridge = window.__QV_BRIDGE__;
  const report = {
    bridge: typeof bridge,
    frozen: Object.isFrozen(Object.prototype) && Object.isFrozen(bridge),
    inlineRan: window.__inlineRan === true,
    path: location.pathname,
  };
  try {
    report.echo = await bridge.invoke("echo", { text: "hello" });
  } catch (e) {
    report.echo = describe(e);
  }
  try {
    await bridge.invoke("nope", {});
    report.nope = "resolved";
  } catch (e) {
    report.nope = describe(e);
  }
  try {
    await bridge.invoke("echo", {});
    report.missing = "resolved";
  } catch (e) {
    report.missing = describe(e);
  }
  try {
    await bridge.invoke("plugin:window|close", {});
    report.closeRefused = "resolved";
  } catch (e) {
    report.closeRefused = describe(e);
  }
  try {
    report.title = await bridge.invoke("plugin:window|title", {});
  } catch (e) {
    report.title = describe(e);
  }
  try {
    await bridge.invoke("plugin:menu|append", {});
    report.unserved = "resolved";
  } catch (e) {
    report.unserved = describe(e);
  }
  await bridge.invoke("test_report", { report });
}
run();
