// The gateway as the lab's tests meet it, written once as request → answer with a request log and
// no I/O: the world serves it on api.orvek.example, and the front end's tests plug it into the
// test bridge's scripted `http_request` (labHttp). Everything is scriptable per run; see README.md.
//
// Requests are {method, url, headers, body}; answers are {status, headers (lower-case names), body}
// or, for a held request, a promise of one.

const GATEWAY_HOST = "api.orvek.example";

/** Each figure's header names: the first spelling, then the older one. */
export const FIGURE_HEADERS = {
  original: ["x-varn-original-tokens", "x-varn-tokens-original"],
  compressed: ["x-varn-compressed-tokens", "x-varn-tokens-compressed"],
  saved: ["x-varn-tokens-saved"],
  ratio: ["x-varn-compression-ratio"],
  recall: ["x-varn-recall-count", "x-varn-memories-recalled"],
  charge: ["x-varn-customer-charge-usd", "x-varn-customer-charge"],
  gross: ["x-varn-gross-savings-usd", "x-varn-gross-savings"],
  customerSavings: ["x-varn-customer-savings-usd", "x-varn-savings-to-customer"],
  profit: ["x-varn-tolmar-profit-usd", "x-varn-tolmar-profit"],
  listprice: ["x-varn-cost-basis-listprice-usd", "x-varn-cost-basis-listprice"],
  requestId: ["x-varn-request-id", "x-request-id"],
  tier: ["x-varn-tier"],
  latency: ["x-varn-orvek-latency-ms"],
  oracle: ["x-varn-orvek-oracle-size"],
  pinned: ["x-varn-orvek-pinned-facts"],
  memoryKb: ["x-varn-orvek-memory-kb"],
};

const MEMORY_FIELDS = ["oracle", "pinned", "memoryKb"];

const lower = (headers = {}) =>
  Object.fromEntries(Object.entries(headers).map(([k, v]) => [k.toLowerCase(), String(v)]));
const jsonAnswer = (status, value, headers = {}) => ({
  status,
  headers: { "content-type": "application/json", ...lower(headers) },
  body: JSON.stringify(value),
});
const words = (text) =>
  new Set(
    String(text)
      .toLowerCase()
      .match(/[a-z0-9æøå-]{4,}/g) ?? [],
  );
const usd = (v) => v.toFixed(8);

/** The memory series at a session's turn n: plateau, growing or late-only (absent before `lateFrom`). */
function memoryFigures(mode, n, lateFrom) {
  if (mode === "none" || (mode === "late-only" && n < lateFrom)) return null;
  if (mode === "growing") return { oracle: n * 5, pinned: n * 2, memoryKb: 40 + n * 12 };
  const k = Math.min(n, 10);
  return { oracle: k * 3, pinned: Math.min(n, 8), memoryKb: 40 + k * 6 };
}

/** One field's figure where `series` is one mode for all fields or a mode per field (plateau when unnamed). */
function memoryFigure(series, field, n, lateFrom) {
  const mode = typeof series === "string" ? series : (series?.[field] ?? "plateau");
  return memoryFigures(mode, n, lateFrom)?.[field];
}

export function createGatewayLab() {
  let serial = 0;
  const held = new Set();
  const memories = new Map(); // memory key → {turns, facts}

  const lab = {
    /** Every request, in arrival order: {method, path, headers, body, json, status, turn}. */
    log: [],
    /** Chat requests so far (1-based turn numbers in the log). */
    turns: 0,
    auth: {
      /** Issued gateway keys, and a check of live access tokens (any non-empty token while null). */
      keys: new Set(),
      tokens: new Set(),
      isLiveToken: null,
    },
    /** Compressed share of the original tokens, and an optional cap on the compressed count. */
    compression: 0.4,
    compressedCap: null,
    /** Per figure (keys of FIGURE_HEADERS): "first" (default), "fallback", "empty-first" or "absent". */
    spelling: {},
    /** Memory telemetry: series "plateau" | "growing" | "late-only" | "none" (or one of them per field), the fields sent, late start. */
    memory: { series: "plateau", fields: [...MEMORY_FIELDS], lateFrom: 25 },
    /** Billing: list price per 1,000 tokens, the customer's share of the savings, a drift added to it, the request id. */
    billing: { listPer1k: 0.01, customerShare: 0.6, drift: 0, requestId: true, tier: "budget" },
    /** "X-Varn-Bypass: true" is "honoured", "ignored" or billed "cheaper" than a compressed turn. */
    bypass: "honoured",
    /** Memory keyed by "session" (X-Varn-Session), by "user" (leaky: the header is ignored) or "none"; facts kept. */
    recall: { keyedBy: "session", window: 40 },
    /** Scripted failures: {turn, status, body} (a text body goes out as text, anything else as JSON). */
    failures: [],
    /** Scripted replies: {turn, content} replaces the assistant's text of that chat turn. */
    replies: [],
    /** Held requests: {path} or {turn}; their answers wait for release(). */
    holds: [],
    /** Headers laid over every chat answer's figures (lower-case names; null leaves one out). */
    headers: {},
    /** A function of the turn giving further headers laid over those (null: none). */
    headersByTurn: null,
    /** GET answers of "/health" and "/": {status, headers, body, echoAuthorization}. */
    health: {
      "/health": { status: 200, headers: { "x-varn-orvek-latency-ms": "3" }, body: { status: "ok" } },
      "/": { status: 200, headers: {}, body: "ORVEK" },
    },

    get heldCount() {
      return held.size;
    },
    /** Sends every held answer. */
    release() {
      for (const h of [...held]) h();
    },

    handle(request) {
      const url = new URL(request.url);
      const headers = lower(request.headers);
      const entry = {
        method: String(request.method ?? "GET").toUpperCase(),
        path: url.pathname,
        headers,
        body: request.body ?? null,
        json: undefined,
        status: null,
        turn: null,
      };
      try {
        entry.json = entry.body ? JSON.parse(entry.body) : undefined;
      } catch {
        entry.json = undefined;
      }
      lab.log.push(entry);
      let out;
      if (entry.method === "POST" && entry.path === "/v1/chat/completions") {
        entry.turn = ++lab.turns;
        out = chat(entry);
      } else if (entry.method === "GET" && lab.health[entry.path]) out = healthAnswer(entry);
      else out = jsonAnswer(404, { error: "not_found" });
      const hold = lab.holds.find((h) => (h.path ? h.path === entry.path : h.turn === entry.turn));
      if (!hold) {
        entry.status = out.status;
        return out;
      }
      entry.status = "held";
      return new Promise((resolve) => {
        const h = () => {
          held.delete(h);
          entry.status = out.status;
          resolve(out);
        };
        held.add(h);
      });
    },
  };

  function healthAnswer(entry) {
    const h = lab.health[entry.path];
    const headers = lower(h.headers);
    if (h.echoAuthorization && entry.headers.authorization)
      headers["x-varn-echo-authorization"] = entry.headers.authorization;
    const body = h.body ?? "";
    return typeof body === "string"
      ? { status: h.status, headers: { "content-type": "text/plain", ...headers }, body }
      : jsonAnswer(h.status, body, headers);
  }

  function authProblem(h) {
    const key = h["x-varn-key"];
    const token = /^Bearer (\S+)$/.exec(h.authorization ?? "")?.[1];
    if (!key || !lab.auth.keys.has(key)) return "unknown X-Varn-Key";
    const live = lab.auth.isLiveToken ? lab.auth.isLiveToken(token) : !!token && lab.auth.tokens.has(token);
    if (!live) return "a live access token is required as bearer";
    if (h["x-client-id"] !== "vhx") return "X-Client-Id must name the client";
    return null;
  }

  function remember(entry, question) {
    const { keyedBy, window } = lab.recall;
    if (keyedBy === "none") return { reply: "I have no memory of earlier turns.", recalled: 0, turn: 1 };
    const key =
      keyedBy === "user"
        ? entry.headers["x-varn-key"]
        : (entry.headers["x-varn-session"] ?? "") + "|" + entry.headers["x-varn-key"];
    const m = memories.get(key) ?? { turns: 0, facts: [] };
    memories.set(key, m);
    m.turns++;
    let reply = "Noted.";
    let recalled = 0;
    // a question, or a request to confirm or repeat what it was told, is answered from memory
    if (question.includes("?") || /\b(confirm|repeat)\b/i.test(question)) {
      const asked = words(question);
      let best = null;
      let bestScore = 0;
      for (const fact of m.facts) {
        const score = [...words(fact)].filter((w) => asked.has(w)).length;
        if (score > 0) recalled++;
        // a later fact as close to the question supersedes an earlier one
        if (score > 0 && score >= bestScore) [best, bestScore] = [fact, score];
      }
      reply = best ? "From memory: " + best : "I don't know.";
    } else {
      m.facts.push(question);
      if (m.facts.length > window) m.facts.splice(0, m.facts.length - window);
    }
    return { reply, recalled, turn: m.turns };
  }

  function chat(entry) {
    const problem = authProblem(entry.headers);
    if (problem) return jsonAnswer(401, { error: { message: problem, type: "invalid_api_key" } });
    const b = entry.json;
    if (!b || typeof b.model !== "string" || !Array.isArray(b.messages) || b.messages.length === 0)
      return jsonAnswer(400, { error: { message: "model and messages are required", type: "invalid_request_error" } });
    const failure = lab.failures.find((f) => f.turn === entry.turn);
    if (failure) {
      if (failure.status === 204) return { status: 204, headers: {}, body: "" };
      return typeof failure.body === "string"
        ? { status: failure.status, headers: { "content-type": "text/html" }, body: failure.body }
        : jsonAnswer(failure.status, failure.body ?? { error: { message: "scripted failure" } });
    }

    const chars = b.messages.reduce((n, m) => n + String(m?.content ?? "").length, 0);
    const original = Math.ceil(chars / 4);
    const bypassAsked = String(entry.headers["x-varn-bypass"] ?? "").toLowerCase() === "true";
    const bypassed = bypassAsked && lab.bypass !== "ignored";
    let compressed = Math.round(original * lab.compression);
    if (lab.compressedCap !== null) compressed = Math.min(compressed, lab.compressedCap);
    if (bypassed && lab.bypass === "honoured") compressed = original;
    const saved = original - compressed;
    const { listPer1k, customerShare, drift } = lab.billing;
    const listprice = (original / 1000) * listPer1k;
    let charge = (compressed / 1000) * listPer1k;
    if (bypassed) charge = lab.bypass === "cheaper" ? charge / 2 : listprice * 2;
    const gross = Math.max(0, listprice - (compressed / 1000) * listPer1k);
    const question = [...b.messages].reverse().find((m) => m?.role === "user")?.content ?? "";
    const memo = remember(entry, String(question));
    const scripted = lab.replies.find((r) => r.turn === entry.turn);
    if (scripted) memo.reply = scripted.content;
    const requestId = `req-${++serial}`;

    const figures = {
      original,
      compressed,
      saved,
      ratio: original ? (saved / original).toFixed(4) : "0",
      recall: memo.recalled,
      charge: usd(charge),
      gross: usd(gross),
      customerSavings: usd(gross * customerShare + drift),
      profit: usd(gross * (1 - customerShare)),
      listprice: usd(listprice),
      tier: lab.billing.tier,
      latency: 2,
    };
    if (lab.billing.requestId) figures.requestId = requestId;
    for (const f of lab.memory.fields) {
      const value = memoryFigure(lab.memory.series, f, memo.turn, lab.memory.lateFrom);
      if (value !== undefined) figures[f] = value;
    }

    const headers = {};
    for (const [field, value] of Object.entries(figures)) {
      const [first, fallback] = FIGURE_HEADERS[field];
      const mode = lab.spelling[field] ?? "first";
      if (mode === "absent") continue;
      if (mode === "first" || !fallback) headers[first] = String(value);
      else {
        if (mode === "empty-first") headers[first] = "";
        headers[fallback] = String(value);
      }
    }
    if (bypassed) headers["x-varn-bypassed"] = "true";
    for (const [name, value] of Object.entries({ ...lab.headers, ...lab.headersByTurn?.(entry.turn) })) {
      if (value === null) delete headers[name.toLowerCase()];
      else headers[name.toLowerCase()] = String(value);
    }
    return jsonAnswer(
      200,
      {
        id: "chatcmpl-" + requestId,
        object: "chat.completion",
        model: b.model,
        choices: [{ index: 0, message: { role: "assistant", content: memo.reply }, finish_reason: "stop" }],
        usage: { prompt_tokens: compressed, completion_tokens: 4, total_tokens: compressed + 4 },
      },
      headers,
    );
  }

  return lab;
}

/**
 * The test bridge's `http_request` over the lab gateway: the gateway host over https goes to the
 * lab, every other URL gets the native side's refusal.
 */
export function labHttp(lab, others = {}) {
  return (req) => {
    let url;
    try {
      url = new URL(req.url);
    } catch {
      url = null;
    }
    if (url && url.protocol === "https:" && url.hostname === GATEWAY_HOST) return lab.handle(req);
    if (url && others[url.origin]) return others[url.origin](req);
    throw "Refusing request to unapproved host: " + req.url;
  };
}
