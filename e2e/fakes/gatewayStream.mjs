// Scripted streamed answers of the gateway: server-sent events in scripted writes (each write its
// own chunk on the wire), pauses, stalls that wait for the test, resets, and the gateway's
// refusals. Tests queue a scenario with `world.gateway.nextStream(spec)`; the next streamed
// gateway request that passes the gateway's checks takes it.
import { answer, json } from "./http.mjs";

let serial = 0;
const SSE_HEADERS = { "Content-Type": "text/event-stream", "Cache-Control": "no-cache" };

// --- building the writes -------------------------------------------------------------------

/** One OpenAI-style chunk line (without its line end). */
export const openAiLine = (content, id = "chatcmpl-s") =>
  "data: " +
  JSON.stringify({
    id,
    object: "chat.completion.chunk",
    choices: [{ index: 0, delta: { content }, finish_reason: null }],
  });

/**
 * OpenAI-style events of `text` in pieces of `pieceLength` characters, one write each.
 * Options: `crlf` (CRLF line ends), `comments` (": keep-alive" lines and an "event:" line between),
 * `done` (false: no "data: [DONE]"), `afterDone` (texts sent as chunk lines after [DONE]).
 */
export function openAiWrites(
  text,
  { pieceLength = 4, crlf = false, comments = false, done = true, afterDone = [] } = {},
) {
  const id = `chatcmpl-s${++serial}`;
  const end = crlf ? "\r\n" : "\n";
  const writes = [openAiLine("", id) + end + end];
  const chars = [...text];
  for (let i = 0; i < chars.length; i += pieceLength) {
    if (comments) writes.push(": keep-alive" + end + "event: message" + end);
    writes.push(openAiLine(chars.slice(i, i + pieceLength).join(""), id) + end + end);
  }
  if (done) writes.push("data: [DONE]" + end + end);
  for (const late of afterDone) writes.push(openAiLine(late, id) + end + end);
  return writes;
}

/** Anthropic-style events of `text`: the text deltas between the message's start and stop. */
export function anthropicWrites(text, { pieceLength = 4 } = {}) {
  const ev = (type, data) => `event: ${type}\ndata: ${JSON.stringify({ type, ...data })}\n\n`;
  const writes = [
    ev("message_start", { message: { id: `msg_s${++serial}`, role: "assistant", content: [] } }),
    ev("content_block_start", { index: 0, content_block: { type: "text", text: "" } }),
  ];
  const chars = [...text];
  for (let i = 0; i < chars.length; i += pieceLength)
    writes.push(
      ev("content_block_delta", {
        index: 0,
        delta: { type: "text_delta", text: chars.slice(i, i + pieceLength).join("") },
      }),
    );
  writes.push(ev("content_block_stop", { index: 0 }), ev("message_delta", { delta: { stop_reason: "end_turn" } }));
  writes.push(ev("message_stop", {}));
  return writes;
}

const dataLine = (payload) => "data: " + JSON.stringify(payload) + "\n\n";

/** A refusal as OpenAI streams it: the text in `delta.refusal`, `content` null, then [DONE]. */
export function refusalWrites(text, { pieceLength = 8 } = {}) {
  const id = `chatcmpl-s${++serial}`;
  const chunk = (delta) =>
    dataLine({ id, object: "chat.completion.chunk", choices: [{ index: 0, delta, finish_reason: null }] });
  const writes = [chunk({ role: "assistant", content: null, refusal: "" })];
  const chars = [...text];
  for (let i = 0; i < chars.length; i += pieceLength)
    writes.push(chunk({ content: null, refusal: chars.slice(i, i + pieceLength).join("") }));
  writes.push("data: [DONE]\n\n");
  return writes;
}

/**
 * An error inside a successful stream, as a proxy sent it: deltas with reasoning and no content,
 * then a chunk that carries an `error` object beside an empty delta, then [DONE].
 */
export function errorInStreamWrites(message) {
  const id = `gen-${++serial}`;
  const chunk = (delta, extra = {}) =>
    dataLine({ id, ...extra, object: "chat.completion.chunk", choices: [{ index: 0, delta, finish_reason: null }] });
  return [
    chunk({ role: "assistant", content: "", reasoning: "Thinking about" }),
    chunk({ content: "", reasoning: " the question" }),
    chunk({ role: "assistant", content: "" }, { error: { code: 400, message } }),
    "data: [DONE]\n\n",
  ];
}

/** An answer that only calls a tool: tool-call deltas and no text, then [DONE]. */
export function toolCallWrites(name = "lookup", args = '{"q":"x"}') {
  const id = `chatcmpl-s${++serial}`;
  const chunk = (delta) =>
    dataLine({ id, object: "chat.completion.chunk", choices: [{ index: 0, delta, finish_reason: null }] });
  return [
    chunk({
      role: "assistant",
      content: null,
      tool_calls: [{ index: 0, id: "call_1", type: "function", function: { name, arguments: "" } }],
    }),
    chunk({ tool_calls: [{ index: 0, function: { arguments: args } }] }),
    "data: [DONE]\n\n",
  ];
}

/**
 * The same bytes cut into writes of `bytes` bytes, so lines and multi-byte characters are split
 * across writes. Pauses and other steps stay where they were.
 */
export function splitWrites(writes, bytes) {
  const out = [];
  let pieces = [];
  const flush = () => {
    const pending = Buffer.concat(pieces);
    for (let i = 0; i < pending.length; i += bytes) out.push(pending.subarray(i, i + bytes));
    pieces = [];
  };
  for (const w of writes) {
    if (typeof w === "string" || Buffer.isBuffer(w)) pieces.push(Buffer.from(w));
    else {
      flush();
      out.push(w);
    }
  }
  flush();
  return out;
}

/** 24,000 characters of plain text (no markup, so what is shown is what was sent) in 300 lines. */
export const longAnswerText = (run) =>
  Array.from({ length: 300 }, (_, i) => `Run ${run} line ${String(i).padStart(3, "0")} of the long answer, on and on.`)
    .map((line) => line.padEnd(79, ".") + "\n")
    .join("");

/** A pause of `ms` after each write: the answer drips in. */
export const dripWrites = (writes, ms) =>
  writes.flatMap((w, i) => (i === writes.length - 1 ? [w] : [w, { pauseMs: ms }]));

/**
 * About `totalBytes` of answer text (ASCII with a few multi-byte characters) as OpenAI events in
 * writes of `writeBytes` bytes; answers the writes and the text.
 */
export function floodWrites(totalBytes = 1 << 20, writeBytes = 8192) {
  const unit = "Flood line with æøå and 😀 to keep characters whole. ";
  let text = "";
  while (Buffer.byteLength(text) < totalBytes) text += unit;
  text = text.trimEnd();
  return { text, writes: splitWrites(openAiWrites(text, { pieceLength: 64 }), writeBytes) };
}

/**
 * A large answer of at least `totalBytes` bytes of text (mostly ASCII, with "æøå" and an emoji) as
 * OpenAI lines of `lineChars` characters each, in writes of `writeBytes` bytes, so characters and
 * lines cross the writes; answers the writes and the text.
 */
export function largeAnswerWrites(totalBytes, { lineChars = 4096, writeBytes = 65536 } = {}) {
  const unit = [..."A long answer with æøå and 😀, line after line. "];
  const lines = [];
  let bytes = 0;
  for (let at = 0; bytes < totalBytes;) {
    const chars = [];
    for (let i = 0; i < lineChars; i++, at = (at + 1) % unit.length) chars.push(unit[at]);
    const content = chars.join("");
    lines.push(content);
    bytes += Buffer.byteLength(content);
  }
  const id = `chatcmpl-s${++serial}`;
  const wire = [openAiLine("", id), ...lines.map((l) => openAiLine(l, id)), "data: [DONE]"].join("\n\n") + "\n\n";
  const all = Buffer.from(wire);
  const writes = [];
  for (let i = 0; i < all.length; i += writeBytes) writes.push(all.subarray(i, i + writeBytes));
  return { text: lines.join(""), writes };
}

// The chat keeps at most 16 Mi characters of one answer: a longer one is cut there, before a
// character's second half, and ends with a notice.
const MOST_KEPT = 16 * 1024 * 1024;
const CUT_NOTICES = {
  en: "The answer was cut here: it passed the 16 MiB that the chat keeps of one answer.",
  nb: "Svaret ble kuttet her: det gikk over de 16 MiB som chatten tar vare på av ett svar.",
};

/**
 * The answer the chat stores of a streamed `text`: the text, or its kept part with the notice in
 * the language `lang` ("en" or "nb").
 */
export function keptOfAnswer(text, lang = "en") {
  if (text.length <= MOST_KEPT) return text;
  const end = /[\uD800-\uDBFF]/.test(text[MOST_KEPT - 1]) ? MOST_KEPT - 1 : MOST_KEPT;
  return text.slice(0, end) + "\n\n" + CUT_NOTICES[lang];
}

/**
 * The forms an answer takes on the wire, as [name, writes, the text the answer must end as]: line
 * ends of two bytes with comments, characters split across writes, lines after [DONE], no [DONE],
 * Anthropic deltas, and a 1 MB flood in 8 KB writes.
 */
export function wireForms() {
  const flood = floodWrites(1 << 20, 8192);
  return [
    [
      "CRLF and comments",
      openAiWrites("Line ends of two bytes.", { crlf: true, comments: true }),
      "Line ends of two bytes.",
    ],
    [
      "characters split across writes",
      splitWrites(openAiWrites("café 😀 blåbær", { pieceLength: 2 }), 3),
      "café 😀 blåbær",
    ],
    ["lines after [DONE]", openAiWrites("Kept.", { afterDone: [" Dropped."] }), "Kept."],
    ["no [DONE]", openAiWrites("Ends with the body.", { done: false }), "Ends with the body."],
    ["Anthropic deltas", anthropicWrites("Hello from the other style."), "Hello from the other style."],
    ["a 1 MB flood in 8 KB writes", flood.writes, flood.text],
  ];
}

// --- refusals ------------------------------------------------------------------------------

/** The gateway's refusals as it answers them, by name. */
export const REFUSALS = {
  insufficientBalance: {
    status: 402,
    body: { error: { message: "Insufficient balance", type: "insufficient_balance" } },
  },
  rateLimited: (retryAfter = 7) => ({
    status: 429,
    body: { error: { message: "Rate limit exceeded", type: "rate_limit" }, retry_after: retryAfter },
  }),
  invalidKey: { status: 401, body: { error: { code: "invalid_varn_key", message: "Invalid VARN API key" } } },
  unauthorized: { status: 401, body: { error: { message: "Access token expired", type: "invalid_token" } } },
  modelNotFound: {
    status: 500,
    body: { type: "error", error: { type: "not_found_error", message: "model: claude-unknown-1" } },
  },
};

// --- playing a scenario --------------------------------------------------------------------

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * The answer of a scenario. `spec`: `status` and `body` (a refusal, answered at once), or
 * `headers` (laid over the gateway's figures) and `writes`: texts or Buffers written one by one,
 * `{pauseMs}`, `{stall: true}` (waits for `world.gateway.resume()` or the client to go away),
 * `{reset: true}` (the connection is cut). The body ends after the last write.
 */
export function scenarioAnswer(world, spec, figures) {
  if (spec.status !== undefined && (spec.status < 200 || spec.status > 299))
    return json(spec.status, spec.body ?? { error: { message: "refused" } }, spec.headers ?? {});
  const id = `chatcmpl-s${++serial}`;
  const a = answer(200, "", { ...figures, "X-Request-Id": id, ...SSE_HEADERS, ...(spec.headers ?? {}) });
  a.stream = async (res) => {
    const stream = { written: 0, closed: false, ended: false };
    world.gateway.openStreams.add(stream);
    res.on("close", () => {
      stream.closed = true;
      world.gateway.openStreams.delete(stream);
      for (const w of [...world.gateway.stalled]) if (w.res === res) w.wake();
    });
    res.writeHead(a.status, a.headers);
    for (const w of spec.writes ?? []) {
      if (stream.closed) return;
      if (typeof w === "string" || Buffer.isBuffer(w)) {
        res.write(w);
        stream.written += Buffer.byteLength(w);
      } else if (w.pauseMs) await sleep(w.pauseMs);
      else if (w.stall)
        await new Promise((wake) => {
          const entry = { res, wake: () => (world.gateway.stalled.delete(entry), wake()) };
          world.gateway.stalled.add(entry);
        });
      else if (w.reset) {
        res.socket?.destroy();
        return;
      }
    }
    if (!stream.closed) res.end();
    stream.ended = true;
  };
  return a;
}

/** Adds the scenario queue to `world.gateway`. */
export function installStreamScenarios(world) {
  Object.assign(world.gateway, {
    /** scenarios for the next streamed gateway requests, oldest first */
    queued: [],
    /** Queues a scenario (or `(body, who) => scenario`) for the next streamed request. */
    nextStream(spec) {
      this.queued.push(spec);
    },
    /** streams still being written, each {written, closed, ended} */
    openStreams: new Set(),
    stalled: new Set(),
    /** Lets every stalled stream go on with its next write. */
    resume() {
      for (const s of [...this.stalled]) s.wake();
    },
  });
}

/** The answer of the next queued scenario for a streamed request, or undefined when none is queued. */
export function takeScenario(world, body, who) {
  const next = world.gateway.queued.shift();
  if (next === undefined) return undefined;
  const spec = typeof next === "function" ? next(body, who) : next;
  return scenarioAnswer(world, spec, world.gateway.headers);
}
