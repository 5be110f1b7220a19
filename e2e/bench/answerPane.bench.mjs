// Figures of the answer pane in the real program while an answer streams from the test world's
// gateway, for open conversations of 10 and 2,000 stored messages (mixed lengths, code fences,
// attached files):
// - main-thread time per typewriter tick: from its start to a microtask queued at its end
//   (script, render, commit); p50 / p95 / max (the web view's clock counts whole milliseconds);
// - the frames' own work while the answer streams: from a frame's callbacks to the task after its
//   rendering (style, layout, resize observers, paint);
// - keystroke to the next frame while the answer streams: from the key event's timeStamp to the
//   next animation frame's start, keys sent through WebDriver's keyboard actions;
// - frames later than 50 ms;
// and for one answer of about 160,000 characters (40,000 tokens at 1,000 tokens a second): how
// far the shown text is behind the received text, the last character's delay after the stream
// ended, and whether the stored answer is complete.
// Runs inside the test network namespace (it starts itself again there).
import { makeHome, sleep } from "../lib/harness.mjs";
import { benchInTestNamespace } from "../lib/netns.mjs";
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
import { openAiWrites, dripWrites } from "../fakes/gatewayStream.mjs";

await benchInTestNamespace(import.meta.url, { uplink: true });

const pct = (xs, p) =>
  xs.length ? [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))] : NaN;
const figures = (xs) =>
  `p50 ${pct(xs, 0.5).toFixed(2)} ms, p95 ${pct(xs, 0.95).toFixed(2)} ms, max ${Math.max(...xs).toFixed(2)} ms (${xs.length})`;

// installed in the page: a frame monitor, a wrapper of the 16 ms timer and key timing. A tick is
// timed from its start to a microtask queued at its end, after the store's listeners and React's
// render and commit, which run in microtasks queued during the tick.
function instrument(done) {
  const b = (window.__bench = { ticks: [], frames: [], keys: [], renders: [], running: true });
  let last = performance.now();
  const waiting = [];
  // a task posted in a frame's callback runs once the frame's rendering (style, layout, resize
  // observers, paint) is done
  const afterRendering = new MessageChannel();
  let frameAt = 0;
  afterRendering.port1.onmessage = () => b.renders.push(performance.now() - frameAt);
  const frame = (now) => {
    b.frames.push(now - last);
    last = now;
    frameAt = performance.now();
    afterRendering.port2.postMessage(0);
    for (const at of waiting.splice(0)) b.keys.push(now - at);
    if (b.running) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const setIntervalOriginal = window.setInterval;
  window.setInterval = function (fn, ms, ...rest) {
    if (ms !== 16 || typeof fn !== "function") return setIntervalOriginal.call(this, fn, ms, ...rest);
    return setIntervalOriginal.call(
      this,
      (...a) => {
        const t0 = performance.now();
        fn(...a);
        queueMicrotask(() => b.ticks.push(performance.now() - t0));
      },
      ms,
      ...rest,
    );
  };
  document.addEventListener("keydown", (e) => waiting.push(e.timeStamp), true);
  // the characters of the stream's chunks as they reach the page
  b.received = 0;
  window.__VHX__.listen("chat-stream-chunk", (e) => {
    try {
      b.received += JSON.parse(e.payload).choices[0].delta.content?.length ?? 0;
    } catch {
      // not a chunk of text
    }
  });
  done(true);
}

const world = await startWorld();
clearKeyring();
const app = await launchInWorld(world, { home: makeHome() });
try {
  await signIn(app, world);
  await passWelcome(app);
  await untilReadyToChat(app, { keyMs: 30000 });
  const userId = (await select(app, "SELECT value FROM settings WHERE key = 'USER_ID'"))[0].value;
  const at = Date.now() - 86_400_000;
  for (const [conv, n] of [
    ["bench-10", 10],
    ["bench-2000", 2000],
  ]) {
    await sql(app, [
      {
        query:
          "INSERT INTO conversations (id, title, created_at, updated_at, user_id, auto_titled) VALUES ($1, $2, $3, $3, $4, 0)",
        values: [conv, `${n} messages`, new Date(at).toISOString(), userId],
      },
    ]);
    for (let i = 0; i < n; i += 200)
      await sql(
        app,
        Array.from({ length: Math.min(200, n - i) }, (_, k) => storedMessage(i + k, conv, userId, at)),
      );
  }
  await passWelcome(app, "/settings");
  await passWelcome(app, "/chat");
  await app.run(instrument);

  const assistants = async () =>
    (await select(app, "SELECT count(*) AS n FROM messages WHERE role = 'assistant'"))[0].n;
  async function streamInto(title, text, writes, { keys = 0 } = {}) {
    await until(
      () =>
        app.run((done, title) => {
          const row = [...document.querySelectorAll("[data-testid=conversation-row]")].find(
            (r) => r.textContent.trim() === title,
          );
          row?.click();
          done(Boolean(row));
        }, title),
      Boolean,
      { what: `the conversation "${title}"` },
    );
    await sleep(1500);
    // the reader at the newest message, as a reader who opened it to go on
    await app.run((done) => {
      const list = document.querySelector('[data-testid="message-list"]');
      const settle = (left) => {
        list.scrollTop = list.scrollHeight;
        if (left > 0) requestAnimationFrame(() => settle(left - 1));
        else done(true);
      };
      settle(10);
    });
    await app.run((done) => {
      const b = window.__bench;
      b.ticks.length = b.frames.length = b.keys.length = b.renders.length = b.received = 0;
      done(true);
    });
    const before = await assistants();
    world.gateway.nextStream({ writes });
    const box = await app.find('[data-testid="chat-input"]');
    await app.type(box, "Stream a long answer, please");
    await app.type(box, "\uE007");
    await until(
      () => world.gateway.openStreams.size,
      (n) => n > 0,
      { what: "the stream" },
    );
    const [stream] = world.gateway.openStreams;
    const started = Date.now();
    let endedAt = null;
    // what the gateway had written when: [time, bytes], every 5 ms
    const timeline = [];
    const watch = setInterval(() => {
      timeline.push([Date.now(), stream.written]);
      if (endedAt === null && stream.ended) endedAt = Date.now();
    }, 5);
    const writtenAt = (t) => {
      let got = 0;
      for (const [at, bytes] of timeline) if (at <= t) got = bytes;
      return got;
    };
    let lastShown = null;
    const lags = [];
    for (let k = 0; k < keys; k++) {
      await sleep(150);
      // the input box is closed while an answer streams: the keys go to the page
      await app.keys("x");
    }
    // the answer's row is written when the stream begins and again, whole, once the typewriter
    // has typed its last character
    const storedLength = async () =>
      (
        await select(
          app,
          "SELECT length(content) AS n FROM messages WHERE role = 'assistant' ORDER BY rowid DESC LIMIT 1",
        )
      )[0]?.n ?? 0;
    while ((await storedLength()) < text.trimEnd().length && Date.now() - started < 180_000) {
      const shown = await app.run((done) => {
        const m = [...document.querySelectorAll('[data-role="assistant"]')].at(-1);
        done([
          // a bold run is shown without its two pairs of stars
          (m?.querySelector("[data-testid=message-content]")?.textContent?.length ?? 0) +
            4 * (m?.querySelectorAll("[data-testid=message-content] strong").length ?? 0),
          Date.now(),
          window.__bench.received,
        ]);
      });
      if (endedAt === null) lags.push({ written: writtenAt(shown[1]), shown: shown[0], inPage: shown[2] });
      if (lastShown === null && shown[0] >= text.trim().length) lastShown = shown[1];
      await sleep(100);
    }
    clearInterval(watch);
    lastShown ??= Date.now();
    const stored = (
      await select(app, "SELECT content FROM messages WHERE role = 'assistant' ORDER BY rowid DESC LIMIT 1")
    )[0].content;
    const b = await app.run((done) => done(window.__bench));
    // whether the list shows the newest answer, whole, where the reader is
    b.onScreen = await app.run((done) => {
      const list = document.querySelector('[data-testid="message-list"]').getBoundingClientRect();
      const last = [...document.querySelectorAll('[data-role="assistant"]')].at(-1)?.getBoundingClientRect();
      done(Boolean(last && last.bottom > list.top && last.top < list.bottom));
    });
    return { b, started, endedAt, lastShown, stored, lags };
  }

  for (const title of ["10 messages", "2000 messages"]) {
    const text = "A streamed answer with **some bold** words and a few more words after them.\n".repeat(120);
    const { b } = await streamInto(title, text, dripWrites(openAiWrites(text, { pieceLength: 40 }), 10), { keys: 20 });
    console.log(`== answer pane, ${title}`);
    console.log(`  typewriter tick (task with render and commit): ${figures(b.ticks)} (goal p95 ≤ 4 ms at 2,000)`);
    console.log(`  a frame's rendering (style, layout, paint) while it streams: ${figures(b.renders)}`);
    console.log(`  keystroke to the next frame's start: ${figures(b.keys)} (goal p95 ≤ 16.7 ms)`);
    console.log(`  frames later than 50 ms: ${b.frames.filter((f) => f > 50).length} of ${b.frames.length}`);
    console.log(`  the answer on screen at its end: ${b.onScreen ? "yes" : "no"}`);
  }

  // about 160,000 characters at about 4,000 characters a second: 40 characters every 10 ms
  const long = Array.from(
    { length: 2000 },
    (_, i) => `Line ${i} of a long answer with **some** bold words, going on and on and on.\n`,
  ).join("");
  const writes = dripWrites(openAiWrites(long, { pieceLength: 40 }), 10);
  const { b, started, endedAt, lastShown, stored, lags } = await streamInto("10 messages", long, writes);
  // the characters received when the gateway had written so many bytes, from the writes themselves
  const marks = [];
  let bytes = 0;
  let chars = 0;
  for (const w of writes) {
    if (typeof w !== "string") continue;
    bytes += Buffer.byteLength(w);
    for (const line of w.split("\n"))
      if (line.startsWith("data: {")) chars += JSON.parse(line.slice(6)).choices[0].delta.content.length;
    marks.push([bytes, chars]);
  }
  const receivedAt = (written) => {
    let got = 0;
    for (const [b, c] of marks) if (b <= written) got = c;
    return got;
  };
  const rate = long.length / Math.max(0.001, ((endedAt ?? lastShown) - started) / 1000);
  const behind = lags.map((l) => Math.max(0, receivedAt(l.written) - l.shown) / rate);
  const typing = lags.map((l) => Math.max(0, l.inPage - l.shown) / rate);
  const third = Math.floor(behind.length / 3);
  const mean = (xs) => xs.reduce((a, x) => a + x, 0) / Math.max(1, xs.length);
  console.log(
    `== a ${long.length.toLocaleString("en")}-character answer, streamed at ${Math.round(rate).toLocaleString("en")} characters a second`,
  );
  console.log(`  typewriter tick (task with render and commit): ${figures(b.ticks)}`);
  console.log(
    `  shown text behind the received: first third ${mean(behind.slice(0, third)).toFixed(2)} s, last third ${mean(behind.slice(-third)).toFixed(2)} s (goal: about 0.5 s, not growing)`,
  );
  console.log(
    `  of which the typewriter's backlog (received in the page, not yet shown): first third ${mean(typing.slice(0, third)).toFixed(2)} s, last third ${mean(typing.slice(-third)).toFixed(2)} s`,
  );
  console.log(
    `  last character shown ${endedAt === null ? "?" : lastShown - endedAt} ms after the stream ended (goal ≤ 1,000 ms; sampled every 100 ms)`,
  );
  console.log(`  frames later than 50 ms: ${b.frames.filter((f) => f > 50).length} of ${b.frames.length}`);
  console.log(
    `  stored answer complete: ${stored === long.trim() ? "yes (as stored: trimmed)" : `no (${stored.length} of ${long.length})`}`,
  );
} finally {
  await app.quit();
  await world.stop();
}
