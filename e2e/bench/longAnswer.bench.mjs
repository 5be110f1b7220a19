// Figures of long answers in the real program, signed in through the test world, the prompt
// typed and sent with Enter, the answer from the test world's gateway:
// - flooded answers of 64 KiB, 1 MiB and 16 MiB (OpenAI lines of 4,096 characters in writes of
//   64 KiB): the page's time from the first chunk to the answer shown whole (the input bar idle
//   again, so the answer is also stored), beside the bare engine appending the same text in the
//   same pieces (16 lines a task) to a `pre` element, and the cost per character at 16 MiB over
//   that at 64 KiB;
// - pointer input: X pointer moves onto the menu bar's "View" button, from the move to the first
//   frame after the page saw it, while each answer arrives, while a 24,000-character answer drips
//   40 characters every 10 ms, and at idle;
// - a click on Stop (an X click) 10 s after the first chunk of a 16 MiB answer: time to the stop
//   button gone, and how much of the answer was stored.
// Every figure goes out with the load average. Runs inside the test network namespace (it starts
// itself again there). VHX_PROGRAM names another build of the program to measure; LONG_PARTS picks
// some of "idle,flood,drip,stop" and LONG_SIZES some of "64 KiB,1 MiB,16 MiB" for a quicker look.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { makeHome, ROOT, sleep, xdotool } from "../lib/harness.mjs";
import { benchInTestNamespace } from "../lib/netns.mjs";
import {
  clearKeyring,
  launchInWorld,
  passWelcome,
  select,
  signIn,
  startWorld,
  until,
  untilReadyToChat,
} from "../lib/world.mjs";
import { dripWrites, largeAnswerWrites, openAiWrites } from "../fakes/gatewayStream.mjs";

await benchInTestNamespace(import.meta.url, { uplink: true });

const SIZES = [
  ["64 KiB", 64 << 10],
  ["1 MiB", 1 << 20],
  ["16 MiB", 16 << 20],
].filter(([name]) => !process.env.LONG_SIZES || process.env.LONG_SIZES.split(",").includes(name));
const PARTS = (process.env.LONG_PARTS ?? "idle,flood,drip,stop").split(",");
const ANCHOR_CAP_MS = Number(process.env.BENCH_ANCHOR_CAP_MS ?? 120_000);
const load = () => `load ${loadavg()[0].toFixed(1)}`;
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const probeFigures = (xs) =>
  xs.length === 0
    ? "no probe answered"
    : `p50 ${pct(xs, 0.5).toFixed(0)} ms, p99 ${pct(xs, 0.99).toFixed(0)} ms, max ${Math.max(...xs).toFixed(0)} ms (${xs.length} moves)`;

// The bare engine appending `chars` characters of the same lines, 16 lines a task, to a `pre`:
// from the first append to the frame after the last one has been laid out and painted.
async function anchorMs(chars) {
  const dir = mkdtempSync(join(tmpdir(), "vhx-bench-anchor-"));
  const page = join(dir, "anchor.html");
  writeFileSync(
    page,
    `<!doctype html><html><body style="margin:0"><pre id="out"></pre><script>
const unit = [..."A long answer with æøå and 😀, line after line. "];
const lines = [];
for (let at = 0, n = 0; n < ${chars}; ) {
  const c = [];
  for (let i = 0; i < 4096; i++, at = (at + 1) % unit.length) c.push(unit[at]);
  const s = c.join("");
  lines.push(s);
  n += s.length;
}
const out = document.getElementById("out");
addEventListener("load", () => setTimeout(() => {
  const t0 = performance.now();
  let i = 0;
  const step = () => {
    for (let k = 0; k < 16 && i < lines.length; k++, i++) out.append(lines[i]);
    if (i < lines.length) return setTimeout(step, 0);
    requestAnimationFrame(() => {
      const after = new MessageChannel();
      after.port1.onmessage = () => window.webkit.messageHandlers.report.postMessage(String(performance.now() - t0));
      after.port2.postMessage(0);
    });
  };
  step();
}, 500));
</script></body></html>`,
  );
  const child = spawn(join(ROOT, "build", "bench", "bare_engine"), [page], { stdio: ["ignore", "pipe", "ignore"] });
  try {
    return await new Promise((resolve) => {
      let out = "";
      const cap = setTimeout(() => resolve(null), ANCHOR_CAP_MS + 30_000);
      child.stdout.on("data", (d) => {
        out += d;
        const m = /report ([\d.]+)/.exec(out);
        if (m) {
          clearTimeout(cap);
          resolve(Number(m[1]));
        }
      });
    });
  } finally {
    child.kill("SIGKILL");
    rmSync(dir, { recursive: true, force: true });
  }
}

// installed in the page: the hover probe on "View", the first chunk, and the bar's busy time
function instrument(done) {
  const b = (window.__long = { hovers: [], firstChunk: 0, idleAt: 0, busy: false, ticks: [] });
  // a typewriter tick, from its start to a microtask queued at its end (after the store's
  // listeners and React's render and commit)
  const setIntervalOriginal = window.setInterval;
  window.setInterval = function (fn, ms, ...rest) {
    if (ms !== 16 || typeof fn !== "function") return setIntervalOriginal.call(this, fn, ms, ...rest);
    const timed = (...a) => {
      const t0 = performance.now();
      fn(...a);
      queueMicrotask(() => b.ticks.push(performance.now() - t0));
    };
    return setIntervalOriginal.call(this, timed, ms, ...rest);
  };
  const view = [...document.querySelectorAll("button")].find((e) => e.textContent.trim() === "View");
  view.addEventListener("mouseover", () => requestAnimationFrame(() => b.hovers.push(Date.now())));
  window.__VHX__.listen("chat-stream-chunk", () => {
    if (b.firstChunk === 0) b.firstChunk = performance.now();
  });
  const watch = () => {
    const busy = document.querySelector('[data-testid="chat-stop"]') !== null;
    if (b.busy && !busy) b.idleAt = performance.now();
    b.busy = busy;
    requestAnimationFrame(watch);
  };
  requestAnimationFrame(watch);
  // the times the message list changed on screen (only while asked for)
  b.changes = [];
  b.watchChanges = false;
  new MutationObserver(() => b.watchChanges && b.changes.push(performance.now())).observe(
    document.querySelector('[data-testid="message-list"]'),
    { subtree: true, childList: true, characterData: true },
  );
  const r = view.getBoundingClientRect();
  done({ x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) });
}

const world = await startWorld();
clearKeyring();
const app = await launchInWorld(world, { home: makeHome() });
try {
  await signIn(app, world);
  await passWelcome(app);
  await untilReadyToChat(app, { keyMs: 30000 });
  // the window's place on the screen: the page's origin is the X window's
  const windowId = xdotool("search", "--onlyvisible", "--name", ".").out.split("\n").filter(Boolean).at(-1);
  const geometry = xdotool("getwindowgeometry", windowId).out;
  const [wx, wy] = (/Position: (\d+),(\d+)/.exec(geometry) ?? [0, "0", "0"]).slice(1).map(Number);
  const view = await app.run(instrument);
  const onView = () => xdotool("mousemove", String(wx + view.x), String(wy + view.y));
  const offView = () => xdotool("mousemove", String(wx + view.x), String(wy + view.y + 300));

  // pointer moves every 200 ms until `over()` holds: the times each move onto "View" was sent
  async function probe(over, { most = Infinity } = {}) {
    const sent = [];
    while (!(await over()) && sent.length < most) {
      offView();
      await sleep(100);
      sent.push(Date.now());
      onView();
      await sleep(100);
    }
    return sent;
  }
  // each move's time to the first hover frame after it (the page may take several at once)
  const latencies = async (sent, untilMs = 0) => {
    await sleep(untilMs);
    const hovers = await app.run((done) => done(window.__long.hovers));
    return sent.map((s) => hovers.find((h) => h >= s)).map((h, i) => (h === undefined ? null : h - sent[i]));
  };
  const resetPage = () =>
    app.run((done) => {
      Object.assign(window.__long, { hovers: [], firstChunk: 0, idleAt: 0, ticks: [] });
      done(true);
    });
  const idle = () =>
    app
      .run((done) => done(window.__long.idleAt > 0 && !document.querySelector('[data-testid="chat-stop"]')))
      .catch(() => false);
  const lastStored = async () =>
    (
      await select(
        app,
        "SELECT length(content) AS n FROM messages WHERE role = 'assistant' ORDER BY rowid DESC LIMIT 1",
      )
    )[0]?.n ?? 0;
  async function send(prompt, writes) {
    world.gateway.nextStream({ writes });
    await resetPage();
    const box = await app.find('[data-testid="chat-input"]');
    await app.type(box, prompt);
    await app.type(box, "\uE007");
  }

  offView();
  await sleep(500);
  if (PARTS.includes("idle")) {
    const idleSent = await probe(async () => false, { most: 20 });
    const idleLat = (await latencies(idleSent, 500)).filter((x) => x !== null);
    console.log(`== pointer move to its frame at idle: ${probeFigures(idleLat)} (${load()})`);
  }

  const perChar = {};
  for (const [name, bytes] of PARTS.includes("flood") ? SIZES : []) {
    const { writes, text } = largeAnswerWrites(bytes);
    await send(`A ${name} answer`, writes);
    const started = Date.now();
    const sent = await probe(async () => (await idle()) || Date.now() - started > 300_000);
    const lat = await latencies(sent, 1000);
    const r = await app.run((done) => done(window.__long));
    const pageMs = r.idleAt - r.firstChunk;
    const answered = lat.filter((x) => x !== null);
    const anchor = await anchorMs(text.length);
    perChar[name] = pageMs / text.length;
    console.log(`== a ${name} answer flooded (${text.length.toLocaleString("en")} characters)`);
    console.log(
      `  first chunk to the answer shown whole and the bar idle: ${pageMs.toFixed(0)} ms; bare engine appending it to a pre: ${
        anchor === null ? `over ${ANCHOR_CAP_MS} ms (not finished)` : `${anchor.toFixed(0)} ms`
      }${anchor ? `; page / anchor ${(pageMs / anchor).toFixed(2)} (goal: within 3)` : ""} (${load()})`,
    );
    const ticks = r.ticks;
    console.log(
      `  typewriter tick (task with render and commit): p50 ${pct(ticks, 0.5).toFixed(1)} ms, p99 ${pct(ticks, 0.99).toFixed(1)} ms, max ${Math.max(...ticks).toFixed(1)} ms (${ticks.length} ticks)`,
    );
    console.log(
      `  pointer move to its frame while it arrives: ${probeFigures(answered)}${
        answered.length < lat.length ? `, ${lat.length - answered.length} moves never shown` : ""
      } (goal: p99 within 100 ms, none over 250 ms)`,
    );
  }
  if (perChar["16 MiB"] && perChar["64 KiB"])
    console.log(
      `== cost per character, 16 MiB over 64 KiB: ${(perChar["16 MiB"] / perChar["64 KiB"]).toFixed(2)} (goal: at most 1.5)`,
    );

  // 24,000 characters dripped 40 every 10 ms
  if (PARTS.includes("drip")) {
    const drip = Array.from({ length: 400 }, (_, i) => `Line ${i} of a dripped answer, **some bold** words.\n`)
      .join("")
      .slice(0, 24_000);
    await send("A dripped answer", dripWrites(openAiWrites(drip, { pieceLength: 40 }), 10));
    const dripSent = await probe(idle);
    const dripLat = (await latencies(dripSent, 1000)).filter((x) => x !== null);
    console.log(
      `== pointer move to its frame while a 24,000-character answer drips 40 characters every 10 ms: ${probeFigures(dripLat)} (${load()})`,
    );
  }

  // Stop 10 s into a 16 MiB answer
  if (PARTS.includes("stop")) {
    const { writes } = largeAnswerWrites(16 << 20);
    const stopRect = { rect: null };
    await send("A 16 MiB answer to stop", writes);
    stopRect.rect = await until(
      () =>
        app.run((done) => {
          const r = document.querySelector('[data-testid="chat-stop"]')?.getBoundingClientRect();
          done(r ? { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) } : null);
        }),
      Boolean,
      { what: "the stop button" },
    );
    await until(
      () => world.gateway.openStreams.size,
      (n) => n > 0,
      { what: "the stream" },
    );
    await sleep(10_000);
    xdotool("mousemove", String(wx + stopRect.rect.x), String(wy + stopRect.rect.y));
    await app.run((done) => done((window.__long.watchChanges = true)));
    const clickAt = Date.now();
    xdotool("click", "1");
    await until(idle, Boolean, { what: "the bar idle after the stop", timeoutMs: 300_000, intervalMs: 100 });
    await sleep(500);
    const s = await app.run((done) =>
      done({ idleAt: window.__long.idleAt, origin: performance.timeOrigin, changes: window.__long.changes }),
    );
    // the answer's last change on screen after the click, before the bar's own change at its end
    const typedUntil = s.changes.filter((c) => s.origin + c >= clickAt && c < s.idleAt - 1).at(-1);
    const storedChars = await until(lastStored, (n) => n > 0, { what: "the stopped answer stored" });
    console.log(
      `== Stop 10 s into a 16 MiB answer: click to the page's last change of the answer ${
        typedUntil === undefined ? "none after the click" : `${(s.origin + typedUntil - clickAt).toFixed(0)} ms`
      }, to the stop button gone (the answer stored) ${(s.origin + s.idleAt - clickAt).toFixed(0)} ms (goal: within 200 ms); stored ${storedChars.toLocaleString("en")} characters of a 16 MiB answer (${load()})`,
    );
  }
} finally {
  await app.quit();
  await world.stop();
}
