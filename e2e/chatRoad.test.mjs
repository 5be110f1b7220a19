// The road of one chat message in the real program, signed in through the test world: typed and
// sent with Enter, streamed from the fake gateway, typed into the list and stored with the
// gateway's figures; the wire's odd forms, the gateway's refusals, an error and a refusal inside a
// successful stream, an answer that ends without text, long answers that end on screen for a
// reader who never scrolled and keep the place of one who scrolled up, stop while the answer
// drips, while the server is silent and while 16 MiB flood in. Outside the test network namespace
// this file starts itself again inside it.
import { test } from "node:test";
import { createServer } from "node:net";
import assert from "node:assert/strict";
import { makeHome, saveScreen, sleep, xdotool } from "./lib/harness.mjs";
import { testsInTestNamespace } from "./lib/netns.mjs";
import {
  startWorldForTests,
  launchInWorld,
  signIn,
  passWelcome,
  reloadWith,
  secret,
  select,
  until,
  untilReadyToChat,
  chatIdle,
} from "./lib/world.mjs";
import {
  REFUSALS,
  dripWrites,
  errorInStreamWrites,
  largeAnswerWrites,
  openAiLine,
  openAiWrites,
  refusalWrites,
  splitWrites,
  toolCallWrites,
  wireForms,
} from "./fakes/gatewayStream.mjs";

if (
  await testsInTestNamespace("the chat road end to end (inside the test network namespace)", import.meta.url, {
    uplink: true,
  })
) {
  const world = await startWorldForTests();
  const norwegian = world.addAccount({ preferredCulture: "nb-NO" });

  // Every console line of the page, kept in the page from the moment this runs.
  const recordConsole = (app) =>
    app.run((done) => {
      window.__lines = [];
      for (const level of ["log", "info", "warn", "error", "debug"]) {
        const original = console[level].bind(console);
        console[level] = (...args) => {
          window.__lines.push(args.map((a) => (typeof a === "string" ? a : JSON.stringify(a))).join(" "));
          original(...args);
        };
      }
      done(true);
    });
  const consoleLines = (app) => app.run((done) => done(window.__lines ?? []));

  async function signedIn(account) {
    const first = await launchInWorld(world, { home: makeHome() });
    await signIn(first, world, account ? { consent: { account } } : {});
    // past the welcome screen: a returning user starts in the chat
    await passWelcome(first);
    const app = first;
    await until(
      () =>
        app.run((done) =>
          done([
            location.pathname,
            document.querySelector("[data-vhx-screen]")?.getAttribute("data-vhx-screen") ?? null,
            !!document.querySelector('[data-testid="chat-input"]'),
          ]),
        ),
      (v) => v[2],
      { what: "the chat's input box" },
    );
    // the model list and the gateway key are in place before the first send
    await untilReadyToChat(app);
    await recordConsole(app);
    return app;
  }

  // The welcome-back toast of a returning user's start sits over the input bar's right end, where
  // the stop button is: closed as a user would close it.
  async function closeWelcomeBack(app) {
    const close = await app
      .run((done) => done(Boolean(document.querySelector("[data-vhx-toast=welcome-back] button"))))
      .catch(() => false);
    if (close) await app.click(await app.find("[data-vhx-toast=welcome-back] button"));
  }

  const assistantCount = async (app) =>
    (await select(app, "SELECT count(*) AS n FROM messages WHERE role = 'assistant'"))[0].n;
  const assistantRows = (app) =>
    select(
      app,
      "SELECT id, content, tokens_saved, original_tokens, compressed_tokens, compression_ratio, model_used FROM messages WHERE role = 'assistant' ORDER BY rowid",
    );
  // the last answer's bubble: its text, whether the generating indicator shows, and its notice
  const lastBubble = (app) =>
    app.run((done) => {
      const last = [...document.querySelectorAll('[data-role="assistant"]')].at(-1);
      done({
        text: last?.querySelector('[data-testid="message-content"]')?.textContent ?? null,
        indicator: Boolean(last?.querySelector('[role="status"]')),
        notice: last?.querySelector('[data-testid="message-empty"]')?.textContent ?? null,
      });
    });
  const shownAnswer = (app) =>
    app.run((done) => {
      const last = [...document.querySelectorAll('[data-role="assistant"]')].at(-1);
      done(last ? (last.querySelector('[data-testid="message-content"]')?.textContent ?? "") : null);
    });

  // Types the prompt and presses Enter; answers once the answer is stored and the bar is idle.
  async function ask(app, prompt, { wait = true, timeoutMs = 30000 } = {}) {
    const before = await assistantCount(app);
    const box = await app.find('[data-testid="chat-input"]');
    await app.type(box, prompt);
    await app.type(box, "\uE007");
    if (!wait) return before;
    return answered(app, before, prompt, timeoutMs);
  }

  // Answers the stored answer once there are `before` + 1 of them and the bar is idle.
  async function answered(app, before, prompt, timeoutMs = 30000) {
    await until(async () => (await assistantCount(app)) === before + 1 && (await chatIdle(app)), Boolean, {
      what: `the answer to "${prompt}"`,
      timeoutMs,
    });
    return settledRow(app);
  }

  // the last stored answer once it has stopped changing (the row is replaced once at the end):
  // the same in two reads in a row. The reads compare a small print of the row (its length, its
  // ends and its figures), and the settled row is read whole once: an answer of a megabyte read
  // whole every 150 ms would only load the automation channel.
  const lastAssistantPrint = async (app) =>
    (
      await select(
        app,
        "SELECT id, length(content) AS length, substr(content, 1, 64) AS head, substr(content, -64) AS tail, tokens_saved, original_tokens, compressed_tokens, compression_ratio, model_used FROM messages WHERE role = 'assistant' ORDER BY rowid DESC LIMIT 1",
      )
    )[0] ?? null;
  async function settledRow(app) {
    let last = null;
    const settled = await until(
      async () => {
        const print = await lastAssistantPrint(app);
        const same = last !== null && JSON.stringify(print) === JSON.stringify(last);
        last = print;
        return same ? print : null;
      },
      Boolean,
      { intervalMs: 150, what: "the stored answer to settle" },
    );
    const [row] = await select(
      app,
      "SELECT id, content, tokens_saved, original_tokens, compressed_tokens, compression_ratio, model_used FROM messages WHERE id = $1",
      [settled.id],
    );
    return row;
  }

  test("type and Enter: the answer streams in, is stored with the gateway's figures, and the balance follows", async () => {
    const app = await signedIn();
    try {
      const text = "Streaming answers arrive a few characters at a time, and the list follows them. ".repeat(3).trim();
      world.gateway.nextStream({
        headers: { "X-Varn-Balance-After": "17.5", "X-Varn-Customer-Charge-Usd": "0.0123" },
        writes: dripWrites(openAiWrites(text, { pieceLength: 3 }), 40),
      });
      await ask(app, "How do streamed answers work?", { wait: false });
      await until(
        () => shownAnswer(app),
        (s) => typeof s === "string" && s.length > 20,
        { what: "the first text" },
      );
      await saveScreen(app, "chat-stream");
      await saveScreen(app, "chat-stream-en");
      await until(async () => (await assistantRows(app)).at(-1)?.content === text && (await chatIdle(app)), Boolean, {
        what: "the stored answer",
        timeoutMs: 30000,
      });
      assert.equal(await shownAnswer(app), text);
      // the title bar shows the balance the gateway reported after the answer
      await until(
        () => app.run((done) => done(document.querySelector("[data-vhx-balance-amount]")?.textContent ?? "")),
        (b) => /17[.,]50*$/.test(b),
        { what: "the balance after the answer in the title bar" },
      );
      await saveScreen(app, "chat-answer");
      await saveScreen(app, "chat-answer-en");

      const [row] = await assistantRows(app);
      assert.deepEqual(
        [row.tokens_saved, row.original_tokens, row.compressed_tokens, row.compression_ratio, row.model_used],
        [42, 120, 78, 0.65, "gpt-4o-mini"],
      );
      const [conv] = await select(app, "SELECT id, title FROM conversations");
      assert.equal(conv.title, "How do streamed answers work?");

      const recorded = world.find("POST /v1/chat/completions").at(-1);
      assert.equal(recorded.header("x-varn-key"), world.account.varnKey);
      assert.equal(recorded.header("x-client-id"), "vhx");
      assert.match(recorded.header("authorization"), /^Bearer \S+$/);
      assert.equal(recorded.header("x-varn-budget"), "3");
      assert.equal(recorded.header("x-varn-conversation-id"), conv.id);
      assert.match(recorded.header("x-client-request-id"), /^[0-9a-f-]{36}$/);
      assert.equal(recorded.json.stream, true);
      assert.equal(recorded.json.model, "gpt-4o-mini");
      assert.deepEqual(
        recorded.json.messages.map((m) => m.role),
        ["system", "user"],
      );
      assert.equal(recorded.json.messages[1].content, "How do streamed answers work?");
    } finally {
      await app.quit();
    }
  });

  test("the same screens in Norwegian", async () => {
    const app = await signedIn(norwegian);
    try {
      const placeholder = await app.run((done) =>
        done(document.querySelector('[data-testid="chat-input"]').placeholder),
      );
      assert.match(placeholder, /Skriv/);
      const text = "Svaret kommer litt etter litt, og lista følger med. ".repeat(3).trim();
      world.gateway.nextStream({ writes: dripWrites(openAiWrites(text, { pieceLength: 3 }), 40) });
      await ask(app, "Hvordan virker strømmede svar?", { wait: false });
      await until(
        () => shownAnswer(app),
        (s) => typeof s === "string" && s.length > 20,
        { what: "the first text" },
      );
      await saveScreen(app, "chat-stream-nb");
      await until(
        () => assistantRows(app),
        (r) => r.at(-1)?.content === text,
        { what: "the stored answer" },
      );
      await until(() => chatIdle(app), Boolean);
      await saveScreen(app, "chat-answer-nb");

      world.gateway.nextStream({ writes: toolCallWrites() });
      const row = await ask(app, "Bruk et verktøy");
      assert.equal(row.content, "");
      assert.deepEqual(await lastBubble(app), { text: null, indicator: false, notice: "Ingen svartekst ble mottatt." });
      await saveScreen(app, "chat-empty-answer-nb");
    } finally {
      await app.quit();
    }
  });

  test("the wire's forms: CRLF, split characters, lines after [DONE], no [DONE], Anthropic deltas, a 1 MB flood", async () => {
    const app = await signedIn();
    try {
      for (const [name, writes, expected] of wireForms()) {
        world.gateway.nextStream({ writes });
        const row = await ask(app, "Case: " + name, { timeoutMs: 120000 });
        assert.equal(row.content.length, expected.length, name);
        assert.equal(row.content, expected, name);
      }
    } finally {
      await app.quit();
    }
  });

  // Where the last answer's end stands: whether its last line is inside the list's visible part,
  // how far the list is from its bottom, and its scroll position.
  const answerEnd = (app) =>
    app.run((done) => {
      const list = document.querySelector('[data-testid="message-list"]');
      const content = [...document.querySelectorAll('[data-role="assistant"] [data-testid="message-content"]')].at(-1);
      let node = content;
      while (node?.lastChild) node = node.lastChild;
      const range = document.createRange();
      if (node) range.selectNodeContents(node);
      const rects = node ? [...range.getClientRects()] : [];
      const line = rects.at(-1);
      const box = list.getBoundingClientRect();
      done({
        onScreen: Boolean(line && line.bottom <= box.bottom + 1 && line.top >= box.top - 1),
        tail: (node?.textContent ?? "").slice(-40),
        distance: list.scrollHeight - list.scrollTop - list.clientHeight,
        top: list.scrollTop,
      });
    });
  // the X window's origin on the screen, for the pointer
  const windowOrigin = () => {
    const id = xdotool("search", "--onlyvisible", "--name", ".").out.split("\n").filter(Boolean).at(-1);
    const m = /Position: (\d+),(\d+)/.exec(xdotool("getwindowgeometry", id).out);
    return m ? [Number(m[1]), Number(m[2])] : [0, 0];
  };
  const numberedLines = (n, width = 78) =>
    Array.from(
      { length: n },
      (_, i) => `Line ${i + 1}: ${"a long line of a long answer ".repeat(4)}`.slice(0, width) + "\n",
    ).join("");

  test("long answers end on screen for a reader who never scrolled; a reader who scrolled up keeps the place", async () => {
    const app = await signedIn();
    const culture = world.account.preferredCulture;
    try {
      // 23,551 characters dripped 40 every 10 ms
      const dripped = numberedLines(400).slice(0, 23_550) + "E";
      world.gateway.nextStream({ writes: dripWrites(openAiWrites(dripped, { pieceLength: 40 }), 10) });
      let row = await ask(app, "A long dripped answer", { timeoutMs: 60000 });
      assert.equal(row.content.length, 23_551);
      let end = await answerEnd(app);
      assert.ok(end.onScreen, `the dripped answer's last line on screen: ${JSON.stringify(end)}`);
      assert.ok(end.tail.endsWith("E"), end.tail);

      // a flooded 1 MiB answer
      const { writes, text } = largeAnswerWrites(1 << 20);
      world.gateway.nextStream({ writes });
      row = await ask(app, "A flooded answer", { timeoutMs: 120000 });
      assert.equal(row.content, text.trim());
      end = await answerEnd(app);
      assert.ok(end.onScreen, `the flooded answer's last line on screen: ${JSON.stringify(end)}`);
      assert.ok(text.trim().endsWith(end.tail), end.tail);
      await saveScreen(app, "chat-long-answer-end-en");

      // the reader scrolls up with the wheel while 300 numbered lines drip in
      world.gateway.nextStream({ writes: dripWrites(openAiWrites(numberedLines(300), { pieceLength: 40 }), 50) });
      const before = await ask(app, "Three hundred lines", { wait: false });
      await until(
        () => shownAnswer(app),
        (s) => (s ?? "").includes("Line 40:"),
        { what: "forty lines" },
      );
      const list = await app.run((done) => {
        const r = document.querySelector('[data-testid="message-list"]').getBoundingClientRect();
        done({ x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) });
      });
      const [wx, wy] = windowOrigin();
      xdotool("mousemove", String(wx + list.x), String(wy + list.y));
      for (let i = 0; i < 8; i++) xdotool("click", "4");
      await sleep(1000);
      const held = await answerEnd(app);
      assert.ok(held.distance >= 200, `scrolled up: ${JSON.stringify(held)}`);
      await sleep(3000);
      const later = await answerEnd(app);
      assert.equal(later.top, held.top, "the reader's place is kept while the answer streams");
      assert.ok(later.distance > held.distance, "the answer grew below the reader");
      await answered(app, before, "Three hundred lines", 60000);
      // the next new message brings the list to the bottom
      world.gateway.nextStream({ writes: openAiWrites("Short one.") });
      await ask(app, "And now?");
      await until(
        () => answerEnd(app),
        (e) => e.onScreen && e.distance < 2,
        { what: "the list at the bottom after a new message" },
      );

      // the end of a long answer in Norwegian
      await app.click(await app.find("[data-vhx-language]"));
      const norsk = numberedLines(300).replaceAll("a long line of a long answer", "en lang linje i et langt svar");
      world.gateway.nextStream({ writes: openAiWrites(norsk, { pieceLength: 4096 }) });
      await ask(app, "Et langt svar", { timeoutMs: 60000 });
      end = await answerEnd(app);
      assert.ok(end.onScreen, `the Norwegian answer's last line on screen: ${JSON.stringify(end)}`);
      await saveScreen(app, "chat-long-answer-end-nb");
    } finally {
      world.account.preferredCulture = culture;
      await app.quit();
    }
  });

  test("inside a 200 stream: an error ends the answer with its text, a refusal is the answer, no text leaves a notice", async () => {
    const app = await signedIn();
    try {
      // as a proxy sent it, in pieces of 5 bytes
      world.gateway.nextStream({ writes: splitWrites(errorInStreamWrites("Token limit reached"), 5) });
      let row = await ask(app, "A long question");
      assert.equal(row.content, "⚠️ API error: Token limit reached");
      assert.deepEqual(await lastBubble(app), {
        text: "⚠️ API error: Token limit reached",
        indicator: false,
        notice: null,
      });

      const refusal = "I'm sorry, I can't assist with that request.";
      world.gateway.nextStream({ writes: splitWrites(refusalWrites(refusal), 3) });
      row = await ask(app, "Something forbidden");
      assert.equal(row.content, refusal);
      assert.deepEqual(await lastBubble(app), { text: refusal, indicator: false, notice: null });

      // an answer that only calls a tool: stored empty, the bubble says so instead of waiting for ever
      world.gateway.nextStream({ writes: toolCallWrites() });
      row = await ask(app, "Use a tool");
      assert.equal(row.content, "");
      assert.deepEqual(await lastBubble(app), { text: null, indicator: false, notice: "No answer text was received." });
      await saveScreen(app, "chat-empty-answer-en");

      // opened again from the stored rows (a new page, the conversation picked in the sidebar), it
      // still shows the notice
      await reloadWith(app, "/chat", {});
      const conversation = await until(() => app.find("[data-testid=conversation-row]"), Boolean, {
        what: "the conversation",
      });
      await app.click(conversation);
      await until(
        () => lastBubble(app).catch(() => null),
        (b) => b?.notice === "No answer text was received.",
        { what: "the notice in the reopened conversation" },
      );
      assert.deepEqual(await lastBubble(app), { text: null, indicator: false, notice: "No answer text was received." });
    } finally {
      await app.quit();
    }
  });

  test("refusals: 402, 429, a rejected gateway key renewed through the web API, a reset mid-stream", async () => {
    const app = await signedIn();
    try {
      world.gateway.nextStream(REFUSALS.rateLimited(7));
      let row = await ask(app, "Slow down");
      assert.equal(row.content, "You hit your tier rate limit. Try again in 7s.");

      // the web API hands out a new key; the rejected one is never written to the console
      const oldKey = world.account.varnKey;
      const newKey = "vk-renewed-" + "x".repeat(24);
      world.script("GET /api/account/varn-key", { times: 1, status: 200, body: { varnKey: newKey } });
      world.gateway.nextStream(REFUSALS.invalidKey);
      row = await ask(app, "With a stale key");
      assert.equal(row.content, "Your VARN key was rejected by the server. Refreshing automatically…");
      await until(
        () => secret(app, "VARN_API_KEY"),
        (k) => k === newKey,
        { what: "the renewed key" },
      );
      await until(
        () => shownAnswer(app),
        (s) => /send (your|the) message again/i.test(s ?? ""),
        {
          what: "the renewal's notice",
        },
      );
      // the gateway knows the new key from now on
      world.account.varnKey = newKey;
      const lines = await consoleLines(app);
      assert.ok(
        lines.some((l) => l.startsWith("[InputBar] gateway key rejected")),
        lines.join("\n"),
      );
      for (const line of lines) {
        assert.ok(!line.includes(oldKey) && !line.includes(newKey), "a key in the console: " + line);
      }

      world.gateway.nextStream({ writes: [openAiLine("Half an ans") + "\n\n", { pauseMs: 200 }, { reset: true }] });
      row = await ask(app, "Cut me off");
      assert.equal(row.content, "Connection to the Varn service was lost. Please try again in a moment.");
      // the next send uses the new key
      row = await ask(app, "After the renewal");
      assert.equal(world.find("POST /v1/chat/completions").at(-1).header("x-varn-key"), newKey);
      assert.equal(row.content, "Hello, world");

      // last: the buy-credits dialog it opens holds back further sends
      world.gateway.nextStream(REFUSALS.insufficientBalance);
      row = await ask(app, "Spend more");
      assert.match(row.content, /credits are used up/);
    } finally {
      await app.quit();
    }
  });

  test("stop while the answer drips keeps its text; stop while the server is silent ends within about a second; stop during a 16 MiB answer", async () => {
    const app = await signedIn();
    try {
      world.gateway.nextStream({ writes: dripWrites(openAiWrites("d".repeat(400), { pieceLength: 2 }), 50) });
      await ask(app, "Drip", { wait: false });
      await until(
        () => shownAnswer(app),
        (s) => /^d{10,}/.test(s ?? ""),
        { what: "some text" },
      );
      await closeWelcomeBack(app);
      let stop = await app.find('[data-testid="chat-stop"]');
      await app.click(stop);
      await until(() => chatIdle(app), Boolean, { what: "the bar to be idle", timeoutMs: 5000 });
      let row = await settledRow(app);
      assert.match(row.content, /^d{10,399}$/);

      world.gateway.nextStream({ writes: [{ stall: true }] });
      await ask(app, "Silence", { wait: false });
      await until(() => world.gateway.stalled.size === 1, Boolean, { what: "the stalled stream" });
      await closeWelcomeBack(app);
      stop = await until(() => app.find('[data-testid="chat-stop"]'), Boolean);
      await app.click(stop);
      // the stalled stream never ends by itself: the bar is idle again only through the stop
      await until(() => chatIdle(app), Boolean, { what: "the bar to be idle", timeoutMs: 5000, intervalMs: 50 });
      row = await settledRow(app);
      assert.equal(row.content, "[Stopped]");

      // stop while a 16 MiB answer floods in: the button goes at once and less than the whole is stored
      world.gateway.nextStream({ writes: largeAnswerWrites(16 << 20).writes });
      const beforeLarge = await ask(app, "A 16 MiB answer to stop", { wait: false });
      // the shown answer's length and end, read in the page (the text itself is megabytes)
      const shownPrint = () =>
        app.run((done) => {
          const last = [...document.querySelectorAll('[data-role="assistant"]')].at(-1);
          const text = last?.querySelector('[data-testid="message-content"]')?.textContent ?? "";
          done({ length: text.length, tail: text.slice(-64) });
        });
      await until(shownPrint, (p) => p.length > 100_000, { what: "a good part of the answer shown", timeoutMs: 60000 });
      stop = await app.find('[data-testid="chat-stop"]');
      assert.ok(stop, "the stop button while the answer arrives");
      await app.click(stop);
      await until(() => chatIdle(app), Boolean, { what: "the bar to be idle", timeoutMs: 5000, intervalMs: 50 });
      row = await answered(app, beforeLarge, "A 16 MiB answer to stop");
      assert.ok(row.content.length > 100_000 && row.content.length < 16 << 20, `stored ${row.content.length}`);
      // what is shown is what is stored
      const shown = await shownPrint();
      assert.deepEqual({ length: row.content.length, tail: row.content.slice(-64) }, shown);
      // the program has closed the silent connection
      await until(
        () => world.gateway.openStreams.size,
        (n) => n === 0,
        { what: "the connection to close" },
      );
    } finally {
      world.gateway.resume();
      await app.quit();
    }
  });

  test("a stream silent for 120 s is cancelled and closed, the next answer holds only its own text; an endpoint off the allowlist is refused unsent", async () => {
    const app = await signedIn();
    // a listener where the refused endpoint points: it must see no connection
    const connections = [];
    const listener = createServer((socket) => {
      connections.push(socket.remoteAddress);
      socket.destroy();
    });
    await new Promise((res) => listener.listen(9443, "127.0.0.1", res));
    try {
      world.gateway.nextStream({ writes: [{ stall: true }, openAiLine("Late text of the first stream.") + "\n\n"] });
      const before = await ask(app, "Anyone there?", { wait: false });
      await until(() => world.gateway.stalled.size === 1, Boolean, { what: "the stalled stream" });
      const [first] = world.gateway.openStreams;
      const started = Date.now();
      let row = await answered(app, before, "Anyone there?", 150_000);
      const waited = Date.now() - started;
      assert.ok(waited > 115_000, `the time-out came after ${waited} ms`);
      assert.equal(
        row.content,
        "The model took longer than 2 minutes to respond. The request was cancelled — please try again.",
      );
      // the program closed the silent connection: the stream's late text was never written
      await until(() => first.closed, Boolean, { what: "the silent connection to close" });
      assert.equal(first.written, 0);

      const text = "The second answer, and nothing of the first.";
      world.gateway.nextStream({ writes: dripWrites(openAiWrites(text, { pieceLength: 5 }), 30) });
      const second = await ask(app, "And now?", { wait: false });
      world.gateway.resume();
      row = await answered(app, second, "And now?");
      assert.equal(row.content, text);
      assert.equal(await shownAnswer(app), text);

      // an endpoint off the allowlist: the request is refused in the program, nothing is sent
      const requests = world.find("POST /v1/chat/completions").length;
      await reloadWith(app, null, { varnEndpoint: "https://127.0.0.1:9443" });
      await until(() => app.find('[data-testid="chat-input"]'), Boolean, { what: "the input box after the reload" });
      row = await ask(app, "Through another door");
      assert.equal(
        row.content,
        "⚠️ API error: Refusing stream request to unapproved host: https://127.0.0.1:9443/v1/chat/completions",
      );
      assert.equal(world.find("POST /v1/chat/completions").length, requests);
      assert.deepEqual(connections, []);
    } finally {
      world.gateway.resume();
      listener.close();
      await app.quit();
    }
  });
}
