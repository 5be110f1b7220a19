// The gateway ("/v1/chat/completions" with the gateway key, the user's access token and the
// client id) and the four model providers: OpenAI-style chat completions at OpenAI, Mistral and
// Google with the provider key as bearer, Anthropic's "/v1/messages" with its two headers.
// Answers come plain or, for "stream": true, as server-sent events.
import { installStreamScenarios, takeScenario } from "./gatewayStream.mjs";
import { HOSTS, answer, isObject, json } from "./http.mjs";
import { createGatewayLab } from "./gatewayLab.mjs";

const DEFAULT_GATEWAY_HEADERS = {
  "X-Varn-Tokens-Saved": "42",
  "X-Varn-Original-Tokens": "120",
  "X-Varn-Compressed-Tokens": "78",
  "X-Varn-Compression-Ratio": "0.65",
};

let serial = 0;

const promptTokens = (messages) =>
  messages.reduce(
    (n, m) =>
      n +
      String(m?.content ?? "")
        .split(/\s+/)
        .filter(Boolean).length,
    0,
  );

function openAiAnswer(model, messages, text, headers, extra = {}) {
  const id = `chatcmpl-${++serial}`;
  const prompt = promptTokens(messages);
  const completion = text.split(/\s+/).filter(Boolean).length;
  return json(
    200,
    {
      id,
      object: "chat.completion",
      created: Math.floor(Date.now() / 1000),
      model,
      choices: [{ index: 0, message: { role: "assistant", content: text }, finish_reason: "stop" }],
      usage: { prompt_tokens: prompt, completion_tokens: completion, total_tokens: prompt + completion },
      ...extra,
    },
    { ...headers, "X-Request-Id": id },
  );
}

// The text in pieces of a few characters each, then the finishing chunk and [DONE].
function openAiStream(model, text, headers, pieceLength) {
  const id = `chatcmpl-${++serial}`;
  const created = Math.floor(Date.now() / 1000);
  const chunk = (delta, finish) =>
    `data: ${JSON.stringify({ id, object: "chat.completion.chunk", created, model, choices: [{ index: 0, delta, finish_reason: finish }] })}\n\n`;
  const a = answer(200, "", {
    ...headers,
    "X-Request-Id": id,
    "Content-Type": "text/event-stream",
    "Cache-Control": "no-cache",
  });
  a.stream = (res) => {
    res.writeHead(a.status, a.headers);
    res.write(chunk({ role: "assistant", content: "" }, null));
    for (let i = 0; i < text.length; i += pieceLength)
      res.write(chunk({ content: text.slice(i, i + pieceLength) }, null));
    res.write(chunk({}, "stop"));
    res.end("data: [DONE]\n\n");
  };
  return a;
}

const openAiError = (status, message, type) => json(status, { error: { message, type, code: type } });

// The request body of a chat completion, or an error answer.
function chatBody(entry) {
  const b = entry.json;
  if (!isObject(b)) return { error: openAiError(400, "the body must be a JSON object", "invalid_request_error") };
  if (typeof b.model !== "string" || !b.model)
    return { error: openAiError(400, "model is required", "invalid_request_error") };
  if (!Array.isArray(b.messages) || b.messages.length === 0)
    return { error: openAiError(400, "messages must be a non-empty list", "invalid_request_error") };
  return { body: b };
}

export function gateway(world, routes) {
  const reply = (who, body) =>
    typeof world.gateway.reply === "function" ? world.gateway.reply(body, who) : world.gateway.reply;

  world.gateway = {
    /** The answer's text: a text, or (body, {host, account}) → text. */
    reply: "Hello, world",
    /** Headers of every gateway answer (the figures the client reads). */
    headers: { ...DEFAULT_GATEWAY_HEADERS },
    /** Characters per streamed piece. */
    pieceLength: 4,
    /** The trust block a non-streamed answer carries as "_qrv" (none when null). */
    qrv: null,
  };
  installStreamScenarios(world);

  const provider = (id, host) => ({
    id,
    host,
    /** The keys this provider takes; while empty it takes any key. */
    keys: new Set(),
    accepts(key) {
      return this.keys.size ? this.keys.has(key) : typeof key === "string" && key.length > 0;
    },
  });
  world.providers = {
    openai: provider("openai", HOSTS.openai),
    anthropic: provider("anthropic", HOSTS.anthropic),
    mistral: provider("mistral", HOSTS.mistral),
    google: provider("google", HOSTS.google),
  };

  // the lab's gateway: "/health" and "/" always, chat completions while `world.gatewayLab.active`
  const lab = (world.gatewayLab = createGatewayLab());
  lab.active = false;
  lab.auth.keys = { has: (k) => [...world.accounts.values()].some((a) => a.varnKey && a.varnKey === k) };
  lab.auth.isLiveToken = (t) => !!t && !!world.idp.accessTokenHolder(t);
  const toLab = (entry) =>
    lab.handle({
      method: entry.method,
      url: `https://${entry.host}${entry.path}`,
      headers: entry.headers,
      body: entry.body,
    });
  for (const path of ["/health", "/"])
    routes.push({ method: "GET", hosts: new Set([HOSTS.gateway]), path, handle: toLab });

  routes.push({
    method: "POST",
    hosts: new Set([HOSTS.gateway]),
    path: "/v1/chat/completions",
    handle(entry) {
      if (lab.active && entry.json?.stream !== true) return toLab(entry);
      const auth = /^Bearer (\S+)$/.exec(entry.header("authorization") ?? "")?.[1];
      // "gateway key:provider key" carries the user's own provider key along (entry.providerKey)
      const [varnKey, ...own] = entry.header("x-varn-key")?.split(":") ?? [];
      if (own.length) entry.providerKey = own.join(":");
      let account;
      if (varnKey !== undefined) {
        account = [...world.accounts.values()].find((a) => a.varnKey && a.varnKey === varnKey);
        if (!account) return openAiError(401, "unknown X-Varn-Key", "invalid_api_key");
        const holder = auth ? world.idp.accessTokenHolder(auth) : null;
        if (!holder) return openAiError(401, "a live access token is required as bearer", "invalid_token");
        if (holder.sub !== account.sub)
          return openAiError(403, "the access token belongs to another account than X-Varn-Key", "account_mismatch");
        if (entry.header("x-client-id") !== "vhx")
          return openAiError(400, "X-Client-Id must name the client", "invalid_request_error");
        entry.authKind = "oidc";
      } else {
        // the older single-key form: the gateway key itself as bearer
        account = [...world.accounts.values()].find((a) => a.varnKey && a.varnKey === auth);
        if (!account) return openAiError(401, "X-Varn-Key or a gateway key as bearer is required", "invalid_api_key");
        entry.authKind = "legacy";
      }
      entry.account = account.sub;
      const { body, error } = chatBody(entry);
      if (error) return error;
      if (body.stream === true) {
        const scripted = takeScenario(world, body, { host: entry.host, account });
        if (scripted) return scripted;
      }
      const text = reply({ host: entry.host, account }, body);
      return body.stream === true
        ? openAiStream(body.model, text, world.gateway.headers, world.gateway.pieceLength)
        : openAiAnswer(
            body.model,
            body.messages,
            text,
            world.gateway.headers,
            world.gateway.qrv ? { _qrv: world.gateway.qrv } : {},
          );
    },
  });

  for (const id of ["openai", "mistral", "google"]) {
    const p = world.providers[id];
    routes.push({
      method: "POST",
      hosts: new Set([p.host]),
      path: /\/chat\/completions$/,
      handle(entry) {
        const key = /^Bearer (\S+)$/.exec(entry.header("authorization") ?? "")?.[1];
        if (!p.accepts(key)) return openAiError(401, "Incorrect API key provided", "invalid_api_key");
        const { body, error } = chatBody(entry);
        if (error) return error;
        const text = reply({ host: entry.host, provider: id }, body);
        return body.stream === true
          ? openAiStream(body.model, text, {}, world.gateway.pieceLength)
          : openAiAnswer(body.model, body.messages, text, {});
      },
    });
  }

  const anthropicError = (status, type, message) => json(status, { type: "error", error: { type, message } });
  routes.push({
    method: "POST",
    hosts: new Set([HOSTS.anthropic]),
    path: "/v1/messages",
    handle(entry) {
      if (!entry.header("anthropic-version"))
        return anthropicError(400, "invalid_request_error", "anthropic-version: header is required");
      if (entry.header("anthropic-version") !== "2023-06-01")
        return anthropicError(400, "invalid_request_error", "unknown anthropic-version");
      if (!world.providers.anthropic.accepts(entry.header("x-api-key")))
        return anthropicError(401, "authentication_error", "invalid x-api-key");
      const b = entry.json;
      if (
        !isObject(b) ||
        typeof b.model !== "string" ||
        !Number.isInteger(b.max_tokens) ||
        !Array.isArray(b.messages) ||
        !b.messages.length
      )
        return anthropicError(400, "invalid_request_error", "model, max_tokens and messages are required");
      if (b.messages.some((m) => m?.role === "system"))
        return anthropicError(
          400,
          "invalid_request_error",
          "messages: system is not a valid role; use the system parameter",
        );
      const text = reply({ host: entry.host, provider: "anthropic" }, b);
      const input = promptTokens(b.messages) + promptTokens([{ content: b.system ?? "" }]);
      const output = text.split(/\s+/).filter(Boolean).length;
      return json(200, {
        id: `msg_${++serial}`,
        type: "message",
        role: "assistant",
        model: b.model,
        content: [{ type: "text", text }],
        stop_reason: "end_turn",
        usage: { input_tokens: input, output_tokens: output },
      });
    },
  });
}
