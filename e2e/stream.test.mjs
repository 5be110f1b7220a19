// The network commands as a page script meets them: a chat answer streamed from the gateway's
// real host name (the test server inside the test network namespace) arrives as headers, chunks
// in order and done; a refused host fails the invoke with its exact text and sends no event.
// Lines that arrive close together reach the page together, and still as exactly the same events
// in the same order (the test world's scripted gateway). Outside the namespace this file starts
// itself again inside it.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { launch, makeHome } from "./lib/harness.mjs";
import { startTestServer, testsInTestNamespace } from "./lib/netns.mjs";
import { launchInWorld, startWorld } from "./lib/world.mjs";
import { dripWrites, openAiLine, REFUSALS, splitWrites } from "./fakes/gatewayStream.mjs";

const STREAM_EVENTS = ["chat-stream-headers", "chat-stream-chunk", "chat-stream-error", "chat-stream-done"];

// Listens to the four stream events, invokes a command, and answers {answer, events, atAnswer}
// once the invoke has settled and, for a stream that got an answer, its done event has arrived;
// atAnswer counts the events that had arrived when the invoke settled.
const invokeAndCollect = async (done, names, cmd, args, settleMs) => {
  const events = [];
  const unlisten = [];
  for (const name of names) unlisten.push(await window.__VHX__.listen(name, (e) => events.push([e.event, e.payload])));
  const answer = await window.__VHX__.invoke(cmd, args).then(
    (ok) => ({ ok }),
    (err) => ({ err }),
  );
  const atAnswer = events.length;
  const until = Date.now() + 5000;
  while (Date.now() < until && !events.some(([name]) => name === "chat-stream-done") && answer.ok !== undefined)
    await new Promise((r) => setTimeout(r, 20));
  await new Promise((r) => setTimeout(r, settleMs));
  for (const u of unlisten) await u();
  done({ answer, events, atAnswer });
};

if (await testsInTestNamespace("network commands end to end (inside the test network namespace)", import.meta.url)) {
  describe("the plain test server", () => {
    let server;
    before(async () => (server = await startTestServer()));
    after(() => server.stop());

    test("a page streams a chat answer: headers, chunks in order, done", async () => {
      const app = await launch();
      try {
        await app.waitFor(() => document.readyState === "complete");
        const req = {
          url: "https://api.orvek.example/v1/chat/completions",
          method: "POST",
          headers: { "Content-Type": "application/json", "X-Client-Request-Id": "e2e-1" },
          body: JSON.stringify({ model: "m", stream: true, messages: [{ role: "user", content: "hi" }] }),
        };
        const { answer, events } = await app.run(invokeAndCollect, STREAM_EVENTS, "stream_chat_request", { req }, 200);
        assert.deepEqual(answer, { ok: null });
        assert.deepEqual(
          events.map(([name]) => name),
          ["chat-stream-headers", ...Array(5).fill("chat-stream-chunk"), "chat-stream-done"],
        );
        const headers = events[0][1];
        assert.equal(headers["x-varn-tokens-saved"], "42");
        assert.equal(headers["x-request-id"], "e2e-stream-1");
        assert.equal(headers["content-type"], "text/event-stream");
        const text = events
          .filter(([name]) => name === "chat-stream-chunk")
          .map(([, payload]) => JSON.parse(payload).choices[0].delta.content)
          .join("");
        assert.equal(text, "Hello, world");
        assert.equal(events.at(-1)[1], "");
      } finally {
        await app.quit();
      }
    });

    test("a refused host fails the invoke with the exact text and sends no event", async () => {
      const app = await launch();
      try {
        await app.waitFor(() => document.readyState === "complete");
        for (const url of [
          "https://api.orvek.example.evil.test/v1/chat/completions",
          "http://api.orvek.example/v1/chat/completions",
        ]) {
          const req = { url, method: "POST", headers: {}, body: "{}" };
          const { answer, events } = await app.run(
            invokeAndCollect,
            STREAM_EVENTS,
            "stream_chat_request",
            { req },
            300,
          );
          assert.deepEqual(answer, { err: `Refusing stream request to unapproved host: ${url}` });
          assert.deepEqual(events, []);
        }
      } finally {
        await app.quit();
      }
    });

    test("http_request and fetch_public_url answer the page from the same hosts", async () => {
      const app = await launch();
      try {
        await app.waitFor(() => document.readyState === "complete");
        const call = (cmd, args) => app.invoke(cmd, args);
        const answer = await call("http_request", {
          req: { url: "https://api.openai.com/v1/models", method: "get", headers: {}, body: null },
        });
        assert.equal(answer.ok.status, 404);
        assert.equal(answer.ok.body, "not found");
        assert.equal(answer.ok.headers["content-type"], "text/plain");
        // every name resolves to loopback here, and the program itself uses no proxy
        assert.deepEqual(await call("fetch_public_url", { url: "https://public.vhx.test/" }), {
          err: "Request failed: refused to connect to the non-public address 127.0.0.1",
        });
        assert.deepEqual(await call("fetch_public_url", { url: "https://192.168.1.1/" }), {
          err: "URL must be a public https address (no localhost, no private IPs)",
        });
        assert.deepEqual(await call("abort_chat_stream", {}), { ok: null });
      } finally {
        await app.quit();
      }
    });
  });

  describe("the test world's gateway", () => {
    let world, home, app;
    before(async () => {
      world = await startWorld();
      home = makeHome();
      app = await launchInWorld(world, { home });
      await app.waitFor(() => document.readyState === "complete");
    });
    after(async () => {
      await app?.quit();
      home?.remove();
      await world?.stop();
    });

    // 400 chunk lines with characters of two, three and four bytes, a payload that keeps a
    // leading space, and a line after the end that must never be sent
    const payloads = Array.from({ length: 400 }, (_, i) => openAiLine(`ø€😀 ${i}`).slice(6));
    payloads[7] = "  two spaces kept at the front";
    const lines = (end) => payloads.map((p) => `data: ${p}${end}${end}`);
    const body = (end) => [...lines(end), `data: [DONE]${end}${end}`, `${openAiLine("after the end")}${end}`].join("");
    const groups = (texts, size) =>
      Array.from({ length: Math.ceil(texts.length / size) }, (_, g) => texts.slice(g * size, (g + 1) * size).join(""));
    const chunks = (list) => list.map((p) => ["chat-stream-chunk", p]);

    const cases = [
      {
        what: "all at once, cut into writes of 7 bytes (lines and characters split between writes)",
        spec: { writes: splitWrites([body("\n")], 7) },
        expected: [...chunks(payloads), ["chat-stream-done", ""]],
      },
      {
        what: "dripping in groups of 50 lines with CRLF ends and comment lines, quiet spells between",
        spec: {
          writes: dripWrites(
            groups([": keep-alive\r\nevent: message\r\n", ...lines("\r\n"), "data: [DONE]\r\n\r\n"], 50),
            40,
          ),
        },
        expected: [...chunks(payloads), ["chat-stream-done", ""]],
      },
      {
        what: "cut off after 100 lines",
        spec: { writes: [...splitWrites([lines("\n").slice(0, 100).join("")], 5), { pauseMs: 200 }, { reset: true }] },
        expected: [...chunks(payloads.slice(0, 100)), ["chat-stream-error", "stream_io"], ["chat-stream-done", ""]],
      },
    ];
    const request = () => ({
      url: "https://api.orvek.example/v1/chat/completions",
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${world.account.varnKey}` },
      body: JSON.stringify({ model: "gpt-4o-mini", stream: true, messages: [{ role: "user", content: "hi" }] }),
    });

    test("lines that arrive together reach the listeners as the same events, in their order", async () => {
      for (const c of cases) {
        world.gateway.nextStream(c.spec);
        const { answer, events, atAnswer } = await app.run(
          invokeAndCollect,
          STREAM_EVENTS,
          "stream_chat_request",
          { req: request() },
          300,
        );
        assert.deepEqual(answer, { ok: null }, c.what);
        // the events of a stream reach the page before the answer of the call that ran it
        assert.equal(atAnswer, events.length, c.what);
        const [head, ...rest] = events;
        assert.equal(head[0], "chat-stream-headers", c.what);
        assert.match(head[1]["x-request-id"], /^chatcmpl-s/, c.what);
        // a read failure's detail is the HTTP client's own text
        const seen = rest.map(([name, payload]) =>
          name === "chat-stream-error"
            ? [name, JSON.parse(payload).kind, Object.keys(JSON.parse(payload))]
            : [name, payload],
        );
        const expected = c.expected.map(([name, payload]) =>
          name === "chat-stream-error" ? [name, payload, ["detail", "kind"]] : [name, payload],
        );
        assert.deepEqual(seen, expected, c.what);
      }
    });

    test("a refusal reaches the page as its error and the end, without headers", async () => {
      world.gateway.nextStream(REFUSALS.rateLimited(7));
      const { answer, events } = await app.run(
        invokeAndCollect,
        STREAM_EVENTS,
        "stream_chat_request",
        { req: request() },
        300,
      );
      assert.deepEqual(answer, { ok: null });
      assert.deepEqual(
        events.map(([name]) => name),
        ["chat-stream-error", "chat-stream-done"],
      );
      const error = JSON.parse(events[0][1]);
      assert.deepEqual(Object.keys(error), ["body", "status"]);
      assert.equal(error.status, 429);
      assert.deepEqual(JSON.parse(error.body), REFUSALS.rateLimited(7).body);
    });
  });
}
