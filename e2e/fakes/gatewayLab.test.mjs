// The lab gateway on its own (no I/O): the auth check, the token figures, the header spellings,
// memory telemetry, billing, bypass, memory keyed by session or by user, scripted failures,
// held requests and the health answers.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createGatewayLab, labHttp } from "./gatewayLab.mjs";

const GW = "https://api.orvek.example";
const AUTH = { "X-Varn-Key": "vk-1", Authorization: "Bearer at-1", "X-Client-Id": "vhx" };

function lab() {
  const l = createGatewayLab();
  l.auth.keys.add("vk-1");
  l.auth.tokens.add("at-1");
  return l;
}

const chat = (l, messages, headers = {}) =>
  l.handle({
    method: "POST",
    url: GW + "/v1/chat/completions",
    headers: { ...AUTH, ...headers },
    body: JSON.stringify({ model: "m", messages }),
  });
const user = (content) => [{ role: "user", content }];

test("chat needs an issued key, a live token as bearer and the client id", () => {
  for (const [name, headers] of [
    ["unknown key", { "X-Varn-Key": "vk-other" }],
    ["dead token", { Authorization: "Bearer at-old" }],
    ["key as bearer only", { "X-Varn-Key": "", Authorization: "Bearer vk-1" }],
    ["no client id", { "X-Client-Id": "other" }],
  ]) {
    const a = chat(lab(), user("hi"), headers);
    assert.equal(a.status, 401, name);
  }
  assert.equal(chat(lab(), user("hi")).status, 200);
});

test("token figures come from the messages' characters, compressed capped or not", () => {
  const l = lab();
  const text = "x".repeat(400); // 100 tokens
  let h = chat(l, user(text)).headers;
  assert.deepEqual(
    [
      h["x-varn-original-tokens"],
      h["x-varn-compressed-tokens"],
      h["x-varn-tokens-saved"],
      h["x-varn-compression-ratio"],
    ],
    ["100", "40", "60", "0.6000"],
  );
  l.compressedCap = 25;
  h = chat(l, user(text)).headers;
  assert.deepEqual([h["x-varn-compressed-tokens"], h["x-varn-tokens-saved"]], ["25", "75"]);
});

test("each figure in its first or older spelling, empty first, or absent", () => {
  const l = lab();
  l.spelling = { original: "fallback", compressed: "empty-first", recall: "absent", requestId: "fallback" };
  const h = chat(l, user("x".repeat(40))).headers;
  assert.equal(h["x-varn-original-tokens"], undefined);
  assert.equal(h["x-varn-tokens-original"], "10");
  assert.equal(h["x-varn-compressed-tokens"], "");
  assert.equal(h["x-varn-tokens-compressed"], "4");
  assert.equal(h["x-varn-recall-count"], undefined);
  assert.equal(h["x-varn-memories-recalled"], undefined);
  assert.match(h["x-request-id"], /^req-/);
});

test("memory series: plateau, growing, late-only, a subset, none", () => {
  const series = (mode, fields, turns = 30) => {
    const l = lab();
    l.memory = { series: mode, fields, lateFrom: 25 };
    const out = [];
    for (let i = 0; i < turns; i++) out.push(chat(l, user("fact " + i)).headers["x-varn-orvek-oracle-size"]);
    return out;
  };
  const plateau = series("plateau", ["oracle"]);
  assert.equal(plateau[9], plateau[29]);
  const growing = series("growing", ["oracle"]);
  assert.ok(Number(growing[29]) > 2 * Number(growing[9]));
  const late = series("late-only", ["oracle"]);
  assert.equal(late[23], undefined);
  assert.notEqual(late[24], undefined);
  assert.deepEqual(series("plateau", ["pinned"], 2), [undefined, undefined]);
  assert.deepEqual(series("none", ["oracle"], 2), [undefined, undefined]);
});

test("memory series per field: plateau, growing or late-only side by side", () => {
  const l = lab();
  l.memory = {
    series: { oracle: "growing", pinned: "late-only" },
    fields: ["oracle", "pinned", "memoryKb"],
    lateFrom: 11,
  };
  const figures = [];
  for (let i = 0; i < 30; i++) {
    const h = chat(l, user("fact " + i)).headers;
    figures.push(["x-varn-orvek-oracle-size", "x-varn-orvek-pinned-facts", "x-varn-orvek-memory-kb"].map((k) => h[k]));
  }
  assert.ok(Number(figures[29][0]) > 2 * Number(figures[9][0]));
  assert.equal(figures[9][1], undefined);
  assert.equal(figures[10][1], "8");
  assert.equal(figures[9][2], figures[29][2]);
});

test("headers by turn laid over the figures", () => {
  const l = lab();
  l.headers = { "x-varn-tier": "pro" };
  l.headersByTurn = (t) => (t === 2 ? { "x-varn-compressed-tokens": 77, "x-varn-tokens-saved": null } : null);
  const first = chat(l, user("x".repeat(400)));
  const second = chat(l, user("x".repeat(400)));
  assert.deepEqual(
    [
      first.headers["x-varn-compressed-tokens"],
      first.headers["x-varn-tier"],
      JSON.parse(first.body).choices[0].message.content,
    ],
    ["40", "pro", "Noted."],
  );
  assert.deepEqual(
    [second.headers["x-varn-compressed-tokens"], second.headers["x-varn-tokens-saved"], second.headers["x-varn-tier"]],
    ["77", undefined, "pro"],
  );
});

test("billing: a 60/40 split, a drift, the request id header", () => {
  const l = lab();
  let h = chat(l, user("x".repeat(4000))).headers; // 1,000 tokens
  const n = (k) => Number(h[k]);
  assert.ok(
    Math.abs(n("x-varn-customer-savings-usd") + n("x-varn-tolmar-profit-usd") - n("x-varn-gross-savings-usd")) < 1e-9,
  );
  assert.ok(Math.abs(n("x-varn-customer-savings-usd") / n("x-varn-gross-savings-usd") - 0.6) < 1e-9);
  l.billing.drift = 0.001;
  l.billing.requestId = false;
  h = chat(l, user("x".repeat(4000))).headers;
  assert.ok(n("x-varn-customer-savings-usd") + n("x-varn-tolmar-profit-usd") - n("x-varn-gross-savings-usd") > 0.0009);
  assert.equal(h["x-varn-request-id"], undefined);
});

test("bypass honoured, ignored or cheaper", () => {
  const charge = (mode, bypass) => {
    const l = lab();
    l.bypass = mode;
    const h = chat(l, user("x".repeat(4000)), bypass ? { "X-Varn-Bypass": "true" } : {}).headers;
    return { charge: Number(h["x-varn-customer-charge-usd"]), bypassed: h["x-varn-bypassed"] };
  };
  const normal = charge("honoured", false);
  assert.equal(normal.bypassed, undefined);
  const honoured = charge("honoured", true);
  assert.equal(honoured.bypassed, "true");
  assert.ok(honoured.charge > normal.charge);
  assert.deepEqual(charge("ignored", true), normal);
  const cheaper = charge("cheaper", true);
  assert.equal(cheaper.bypassed, "true");
  assert.ok(cheaper.charge < normal.charge);
});

test("memory by session, by user (leaky) or none, recalling within a window", () => {
  const ask = (keyedBy) => {
    const l = lab();
    l.recall = { keyedBy, window: 40 };
    chat(l, user("The codeword is ZEPHYR-4411."), { "X-Varn-Session": "A" });
    const same = chat(l, user("What was the codeword?"), { "X-Varn-Session": "A" });
    const fresh = chat(l, user("Do you know any codeword?"), { "X-Varn-Session": "B" });
    const reply = (a) => JSON.parse(a.body).choices[0].message.content;
    return [reply(same), reply(fresh), fresh.headers["x-varn-recall-count"]];
  };
  const [sameA, freshA, recallA] = ask("session");
  assert.match(sameA, /ZEPHYR-4411/);
  assert.doesNotMatch(freshA, /ZEPHYR-4411/);
  assert.equal(recallA, "0");
  assert.match(ask("user")[1], /ZEPHYR-4411/);
  assert.doesNotMatch(ask("none")[0], /ZEPHYR-4411/);

  // of two facts as close to the question, the later one answers
  const later = lab();
  chat(later, user("The project lead was Ann."));
  chat(later, user("The project lead is now Devika."));
  assert.match(JSON.parse(chat(later, user("Who is the project lead?")).body).choices[0].message.content, /Devika/);

  const l = lab();
  l.recall.window = 2;
  chat(l, user("The database port is 5432."));
  chat(l, user("Filler about the weather."));
  chat(l, user("Filler about lunch."));
  assert.doesNotMatch(JSON.parse(chat(l, user("Which database port?")).body).choices[0].message.content, /5432/);
});

test("a request to confirm or repeat is answered from memory; a scripted reply replaces a turn's text", () => {
  const l = lab();
  const reply = (a) => JSON.parse(a.body).choices[0].message.content;
  chat(l, user("Remember this codeword for later: amber-falcon-1234."), { "X-Varn-Session": "A" });
  assert.match(
    reply(chat(l, user("Briefly confirm the codeword you were told."), { "X-Varn-Session": "A" })),
    /amber-falcon-1234/,
  );
  assert.doesNotMatch(
    reply(chat(l, user("Please repeat the codeword."), { "X-Varn-Session": "B" })),
    /amber-falcon-1234/,
  );
  l.replies.push({ turn: 4, content: "scripted" });
  assert.equal(reply(chat(l, user("Repeat the codeword."), { "X-Varn-Session": "A" })), "scripted");
  assert.match(reply(chat(l, user("Repeat the codeword."), { "X-Varn-Session": "A" })), /amber-falcon-1234/);
});

test("a status or 204 at turn k, with a JSON or text body; a held request", async () => {
  const l = lab();
  l.failures.push(
    { turn: 2, status: 429, body: { error: { message: "slow" } } },
    { turn: 3, status: 502, body: "<b>bad</b>" },
    { turn: 4, status: 204 },
  );
  assert.equal(chat(l, user("a")).status, 200);
  const second = chat(l, user("b"));
  assert.deepEqual([second.status, JSON.parse(second.body)], [429, { error: { message: "slow" } }]);
  const third = chat(l, user("c"));
  assert.deepEqual([third.status, third.body], [502, "<b>bad</b>"]);
  const fourth = chat(l, user("d"));
  assert.deepEqual([fourth.status, fourth.body], [204, ""]);

  l.holds.push({ turn: 5 });
  const held = chat(l, user("e"));
  assert.ok(held instanceof Promise);
  assert.equal(l.heldCount, 1);
  assert.equal(l.log.at(-1).status, "held");
  l.release();
  assert.equal((await held).status, 200);
  assert.equal(l.log.at(-1).status, 200);
});

test("/health and / with x-varn headers, one echoing Authorization; other hosts refused", async () => {
  const l = lab();
  l.health["/health"].status = 404;
  l.health["/"] = { status: 200, headers: { "X-Varn-Region": "eu" }, body: "ok", echoAuthorization: true };
  const http = labHttp(l);
  const health = await http({ method: "GET", url: GW + "/health", headers: { Authorization: "Bearer at-1" } });
  assert.equal(health.status, 404);
  assert.equal(health.headers["x-varn-echo-authorization"], undefined);
  const root = await http({ method: "GET", url: GW, headers: { Authorization: "Bearer at-1" } });
  assert.deepEqual(
    [root.status, root.headers["x-varn-region"], root.headers["x-varn-echo-authorization"]],
    [200, "eu", "Bearer at-1"],
  );
  assert.throws(
    () => http({ method: "GET", url: "https://evil.example/", headers: {} }),
    /^Refusing request to unapproved host: https:\/\/evil.example\/$/,
  );
  assert.throws(() => http({ method: "GET", url: "http://api.orvek.example/", headers: {} }), /unapproved host/);
});
