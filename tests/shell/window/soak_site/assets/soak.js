// The soak page: thousands of commands through the bridge in concurrent batches, with replies of
// many sizes and failures among them, while the native side sends events; then a child frame that
// tries the window's message handler on its own. Everything it saw goes to "soak_report".
const bridge = window.__QV_BRIDGE__;

// The same texts as the test's: code point k of pad(i, size) is PATTERN[(i + k) % PATTERN.length].
const PATTERN = ["a", "é", "€", "𝄞", '"', "\\", "\n", "\u0001", "z"];
const SIZES = [0, 1, 7, 64, 300, 4096, 65536];
const pads = new Map();
function pad(i, size) {
  const key = `${i % PATTERN.length}:${size}`;
  let text = pads.get(key);
  if (text === undefined) {
    const parts = new Array(size);
    for (let k = 0; k < size; k++) parts[k] = PATTERN[(i + k) % PATTERN.length];
    text = parts.join("");
    pads.set(key, text);
  }
  return text;
}
function replySize(i) {
  return i % 1000 === 999 ? 1 << 20 : SIZES[i % SIZES.length];
}

const events = { seen: 0, bad: 0, firstBad: null };
function badEvent(name, payload) {
  events.bad++;
  if (events.firstBad === null) events.firstBad = `${name} ${JSON.stringify(payload).slice(0, 200)}`;
}
bridge.listen("soak://tick", (p) => {
  if (p && Number.isInteger(p.i) && p.pad === pad(p.i, p.size)) events.seen++;
  else badEvent("soak://tick", p);
});
bridge.listen("soak://burst", (p) => {
  if (p && Number.isInteger(p.n) && p.pad === pad(p.n, p.size)) events.seen++;
  else badEvent("soak://burst", p);
});

function describe(value) {
  return (typeof value === "string" ? value : JSON.stringify(value) ?? String(value)).slice(0, 300);
}

async function soak(calls, chunk) {
  const result = { ok: 0, failures: 0, unknown: 0, bad: 0, firstBad: null };
  const wrong = (i, what) => {
    result.bad++;
    if (result.firstBad === null) result.firstBad = `call ${i}: ${describe(what)}`;
  };
  for (let start = 0; start < calls; start += chunk) {
    const batch = [];
    for (let i = start; i < Math.min(calls, start + chunk); i++) {
      if (i % 11 === 5) {
        batch.push(
          bridge.invoke("soak_fail", { i }).then(
            (value) => wrong(i, value),
            (e) => {
              if (e && e.code === "NOT_FOUND" && e.message === `soak failure ${i}` && e.details && e.details.i === i) result.failures++;
              else wrong(i, e);
            },
          ),
        );
      } else if (i % 13 === 7) {
        batch.push(
          bridge.invoke("soak_unknown", { i }).then(
            (value) => wrong(i, value),
            (e) => (e === "Command soak_unknown not found" ? result.unknown++ : wrong(i, e)),
          ),
        );
      } else {
        const size = replySize(i);
        batch.push(
          bridge.invoke("soak_echo", { i, size }).then(
            (r) => {
              const listOk = r && Array.isArray(r.list) && r.list.length === i % 5 &&
                r.list.every((item, k) => item.k === k && item.even === (k % 2 === 0) && item.none === null);
              if (r && r.i === i && r.size === size && r.pad === pad(i, size) && listOk) result.ok++;
              else wrong(i, r);
            },
            (e) => wrong(i, e),
          ),
        );
      }
    }
    await Promise.all(batch);
  }
  return result;
}

async function waitFor(condition, ms) {
  const end = performance.now() + ms;
  while (!condition() && performance.now() < end) await new Promise((resolve) => setTimeout(resolve, 5));
  return condition();
}

// A child frame of our own origin posts to the handler directly; its posts come before the two
// calls below on the same connection, so an answer to them would have arrived before ours.
async function childFrame() {
  const frame = document.createElement("iframe");
  const messages = [];
  window.addEventListener("message", (event) => messages.push(event.data));
  frame.src = "/child.html";
  document.body.appendChild(frame);
  if (!(await waitFor(() => messages.includes("sent"), 10000))) return { error: "the child frame never loaded" };
  await bridge.invoke("soak_echo", { i: 1, size: 1 });
  await bridge.invoke("soak_echo", { i: 2, size: 1 });
  frame.contentWindow.postMessage("report", "*");
  if (!(await waitFor(() => messages.some((m) => m && m.child), 10000))) return { error: "the child frame never reported" };
  return messages.find((m) => m && m.child).child;
}

async function run() {
  const started = performance.now();
  const config = await bridge.invoke("soak_begin", {});
  const calls = await soak(config.calls, config.chunk);
  const end = await bridge.invoke("soak_end", {});
  const allEvents = await waitFor(() => events.seen + events.bad >= end.emitted, 10000);
  const report = {
    calls,
    events: { ...events, all: allEvents },
    ms: Math.round(performance.now() - started),
    child: await childFrame(),
    // What page script can read of the bridge: the invoke key must be nowhere in it.
    visible: [String(bridge.invoke), String(bridge.listen), String(window.__QV_BRIDGE_EMIT__), JSON.stringify(bridge)].join("\n"),
  };
  await bridge.invoke("soak_report", { report });
}
run().catch((e) => bridge.invoke("soak_report", { report: { error: describe(e) } }));
