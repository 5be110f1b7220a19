// Figures of one chat message's road in the real program against the test world's gateway, signed
// in on "/chat" in a conversation of 10 stored messages:
// - Enter to the gateway's receipt of the streamed request (the key event's time in the page to the
//   moment the gateway has the request), p50 and max;
// - the gateway's first byte to the answer's first character on screen;
// - the bridge calls the page made between Enter and `stream_chat_request`, with their times, from
//   the median run;
// and beside them the anchor, in the same run, alternating: a page that answers at once (a box of
// the bench's own whose Enter hands the same kind of request straight to `stream_chat_request`).
// The page's clock counts whole milliseconds. Runs inside the test network namespace (it starts
// itself again there).
import { loadavg } from "node:os";
import { makeHome, sleep } from "../lib/harness.mjs";
import { benchInTestNamespace } from "../lib/netns.mjs";
import { HOSTS } from "../fakes/http.mjs";
import { openAiWrites } from "../fakes/gatewayStream.mjs";
import {
  startWorld,
  launchInWorld,
  signIn,
  clearKeyring,
  passWelcome,
  select,
  sql,
  until,
  storedMessage,
  untilReadyToChat,
} from "../lib/world.mjs";
import { fmtRuns } from "../lib/bench.mjs";

await benchInTestNamespace(import.meta.url, { uplink: true });

const RUNS = Number(process.env.BENCH_RUNS ?? 7);
const fmt = (xs) => fmtRuns(xs, "p50");
const ANSWER = "A short answer, typed at once.";

// installed in the page: the key event's wall-clock time, every bridge call with its start and end,
// and the first character of the newest answer on screen
function instrument(done) {
  const b = (window.__road = { enterAt: 0, calls: [], firstCharAt: 0, answersBefore: 0 });
  const wall = (t) => performance.timeOrigin + t;
  document.addEventListener(
    "keydown",
    (e) => {
      if (e.key !== "Enter") return;
      b.enterAt = wall(e.timeStamp);
      b.answersBefore = document.querySelectorAll('[data-role="assistant"]').length;
    },
    true,
  );
  // The bridge's objects are frozen, so its calls are seen where the shell's script makes them:
  // the message text of a call ({ cmd, args } or { cmd, bytes }) is made by JSON.stringify, and the
  // very next `then` is the one on the transport's promise, whose settling is the answer.
  const stringify = JSON.stringify;
  const then = Promise.prototype.then;
  let pending = null;
  JSON.stringify = function (value, ...rest) {
    const text = stringify.call(this, value, ...rest);
    const isCall =
      value !== null &&
      typeof value === "object" &&
      typeof value.cmd === "string" &&
      Object.keys(value).length === 2 &&
      ("args" in value || "bytes" in value);
    if (isCall) {
      pending = { cmd: value.cmd, at: Date.now(), end: 0 };
      window.__road.calls.push(pending);
    }
    return text;
  };
  Promise.prototype.then = function (...handlers) {
    const call = pending;
    if (call) {
      pending = null;
      const answered = () => (call.end = Date.now());
      then.call(this, answered, answered);
    }
    return then.apply(this, handlers);
  };
  const list = document.querySelector('[data-testid="message-list"]');
  new MutationObserver(() => {
    if (b.firstCharAt || !b.enterAt) return;
    const shown = list.querySelectorAll('[data-role="assistant"]');
    if (shown.length <= b.answersBefore) return;
    const text = shown[shown.length - 1].querySelector('[data-testid="message-content"]')?.textContent ?? "";
    if (text.length > 0) b.firstCharAt = Date.now();
  }).observe(list, { childList: true, subtree: true, characterData: true });
  done(true);
}

// the anchor's box: Enter hands a request straight to the stream command
function anchorBox(done, url, key) {
  const box = document.createElement("textarea");
  box.id = "bench-anchor";
  box.style.cssText = "position:fixed;left:10px;top:10px;width:200px;height:40px;z-index:99999";
  box.addEventListener("keydown", (e) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    const req = {
      url,
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: "Bearer " + key },
      body: JSON.stringify({ model: "gpt-4o-mini", messages: [{ role: "user", content: box.value }], stream: true }),
    };
    void window.__VHX__.invoke("stream_chat_request", { req }).catch(() => undefined);
  });
  document.body.appendChild(box);
  done(true);
}

const world = await startWorld();
clearKeyring();
const app = await launchInWorld(world, { home: makeHome() });
try {
  await signIn(app, world);
  await passWelcome(app);
  const key = await untilReadyToChat(app, { keyMs: 30000 });
  const userId = (await select(app, "SELECT value FROM settings WHERE key = 'USER_ID'"))[0].value;
  const at = Date.now() - 86_400_000;
  await sql(app, [
    {
      query:
        "INSERT INTO conversations (id, title, created_at, updated_at, user_id, auto_titled) VALUES ('road-10', '10 messages', $1, $1, $2, 0)",
      values: [new Date(at).toISOString(), userId],
    },
    ...Array.from({ length: 10 }, (_, i) => storedMessage(i, "road-10", userId, at)),
  ]);
  await passWelcome(app, "/settings");
  await passWelcome(app, "/chat");
  await until(
    () =>
      app.run((done) => {
        const row = [...document.querySelectorAll("[data-testid=conversation-row]")].find(
          (r) => r.textContent.trim() === "10 messages",
        );
        row?.click();
        done(Boolean(row));
      }),
    Boolean,
    { what: "the conversation" },
  );
  await sleep(1500);
  await app.run(instrument);
  await app.run(anchorBox, `https://${HOSTS.gateway}/v1/chat/completions`, key);

  // the gateway notes when it has each streamed request and writes the answer at once
  let receivedAt = 0;
  const queue = () =>
    world.gateway.nextStream(() => {
      receivedAt = Date.now();
      return { writes: openAiWrites(ANSWER, { pieceLength: 8 }) };
    });
  const reset = () =>
    app.run((done) => {
      Object.assign(window.__road, { enterAt: 0, calls: [], firstCharAt: 0, answersBefore: 0 });
      done(true);
    });
  const idle = () =>
    until(() => app.run((done) => done(!document.querySelector('[data-testid="chat-input"]')?.disabled)), Boolean, {
      what: "the send to end",
      timeoutMs: 30000,
    });

  const program = { receipt: [], firstChar: [], calls: [], first: 0 };
  const anchor = [];
  for (let i = 0; i <= RUNS; i++) {
    // the program's input bar
    await reset();
    receivedAt = 0;
    queue();
    const box = await app.find('[data-testid="chat-input"]');
    await app.type(box, `Question ${i} for the road`);
    await app.type(box, "\uE007");
    await until(() => receivedAt, Boolean, { what: "the request at the gateway", timeoutMs: 30000 });
    await until(() => app.run((done) => done(window.__road.firstCharAt)), Boolean, {
      what: "the first character",
      timeoutMs: 30000,
    });
    await idle();
    const r = await app.run((done) => done(window.__road));
    const streamCall = r.calls.find((c) => c.cmd === "stream_chat_request");
    if (i === 0) program.first = receivedAt - r.enterAt;
    // the first run warms up the road
    if (i > 0) {
      program.receipt.push(receivedAt - r.enterAt);
      program.firstChar.push(r.firstCharAt - receivedAt);
      program.calls.push({
        total: receivedAt - r.enterAt,
        calls: r.calls
          .filter((c) => c.at >= Math.floor(r.enterAt) && c.at <= (streamCall?.at ?? Infinity))
          .map((c) => `${c.cmd} +${(c.at - r.enterAt).toFixed(0)}..${c.end ? (c.end - r.enterAt).toFixed(0) : "?"}`),
      });
    }
    await sleep(300);

    // the anchor
    await reset();
    receivedAt = 0;
    queue();
    const plain = await app.find("#bench-anchor");
    await app.type(plain, `Question ${i} for the anchor`);
    await app.type(plain, "\uE007");
    await until(() => receivedAt, Boolean, { what: "the anchor's request at the gateway", timeoutMs: 30000 });
    const a = await app.run((done) => done(window.__road));
    if (i > 0) anchor.push(receivedAt - a.enterAt);
    await sleep(500);
  }

  console.log(`chat message road, ${RUNS} runs, alternating with the anchor; load average ${loadavg()[0].toFixed(1)}`);
  console.log(
    `  Enter to the gateway's receipt: ${fmt(program.receipt)}; a page that answers at once: ${fmt(anchor)} ` +
      `(goal: p50 within 50 ms)`,
  );
  console.log(
    `  the page's first send (not counted above): Enter to the gateway's receipt ${program.first.toFixed(0)} ms`,
  );
  console.log(`  the gateway's first byte to the first character on screen: ${fmt(program.firstChar)} (goal ≤ 100 ms)`);
  const mid = [...program.calls].sort((x, y) => x.total - y.total)[Math.floor(program.calls.length / 2)];
  console.log(`  bridge calls from Enter to stream_chat_request, median run (ms after Enter, start..answer):`);
  for (const c of mid.calls) console.log(`    ${c}`);
} finally {
  await app.quit();
  await world.stop();
}
