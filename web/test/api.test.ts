// The request client and the model catalog against scripted answers: routing to the gateway or a
// provider, the headers, the Anthropic conversion, the body reader, the provider cache, refused
// hosts, and the catalog's cache with its ETag.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBridge, type TestProgram } from "./bridge";
import { captureConsole, tempDataDir } from "./helpers";
import {
  closeServices,
  fakeTimers,
  json,
  openServices,
  openServiceWindow,
  type ServiceWindow,
  type Web,
} from "./services";

const BOOTSTRAP = "https://tolmar.example/api/catalog/v1/bootstrap";

const CATALOG = {
  providers: [
    { id: "varn", display_name: "ORVEK", api_base_url: "https://api.orvek.example", api_key_prefix: "vk-" },
    { id: "openai", display_name: "OpenAI", api_base_url: "https://api.openai.com", api_key_prefix: "sk-" },
    {
      id: "mistral",
      display_name: "Mistral",
      api_base_url: "https://api.mistral.ai",
      api_key_regex: "(",
      api_key_prefix: "ms-",
    },
    {
      id: "anthropic",
      display_name: "Anthropic",
      api_base_url: "https://api.anthropic.com",
      api_key_regex: "^sk-ant-",
    },
    { id: "nobase", display_name: "No base", api_base_url: "", api_key_prefix: "nb-" },
  ],
  models: [
    { id: "varn-auto", provider_id: "varn" },
    { id: "gpt-4o", provider_id: "openai" },
    { id: "claude-x", provider_id: "anthropic", max_output_tokens: 8192 },
    { id: "claude-y", provider_id: "anthropic" },
  ],
  defaults: { varn: "varn-auto", openai: "gpt-4o", anthropic: "claude-x", nobase: "nb-1" },
  categories: [],
};

let data: ReturnType<typeof tempDataDir>;
let web: Web;
let program: TestProgram;
let w: ServiceWindow;
let log: ReturnType<typeof captureConsole>;

beforeEach(async () => {
  ({ data, web, program, w } = await openServices());
  log = captureConsole();
  web.on("GET", BOOTSTRAP, json(200, CATALOG, { etag: '"v1"' }));
});

afterEach(async () => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  log.restore();
  await closeServices({ program, data });
});

function signedIn() {
  program.credentials.entries.set("AUTH_TOKEN", "at-1");
  localStorage.setItem("vhx_auth_expires_at", String(Date.now() + 3600_000));
}

const messages = [
  { role: "system" as const, content: "be brief" },
  { role: "user" as const, content: "hi" },
  { role: "system" as const, content: "second system" },
];

const answer = json(200, {
  id: "x",
  choices: [{ message: { role: "assistant", content: "hello" }, finish_reason: "stop" }],
});

describe("routing and headers", () => {
  type Case = [string, string, string, string, Record<string, string>, Record<string, string>, Record<string, unknown>];
  const cases: Case[] = [
    [
      "the gateway with a signed-in user",
      "https://api.orvek.example",
      "vk-1",
      "https://api.orvek.example/v1/chat/completions",
      {},
      { "Content-Type": "application/json", "X-Varn-Key": "vk-1", Authorization: "Bearer at-1", "X-Client-Id": "vhx" },
      { model: "varn-auto" },
    ],
    [
      "the gateway with a caller's headers, one replacing the bearer",
      "https://api.orvek.example",
      "vk-1",
      "https://api.orvek.example/v1/chat/completions",
      { authorization: "Bearer own", "X-Varn-Budget": "3" },
      {
        "Content-Type": "application/json",
        "X-Varn-Key": "vk-1",
        authorization: "Bearer own",
        "X-Client-Id": "vhx",
        "X-Varn-Budget": "3",
      },
      { model: "varn-auto" },
    ],
    [
      "a gateway key without base URL",
      "",
      "vk-1",
      "https://api.orvek.example/v1/chat/completions",
      {},
      { "Content-Type": "application/json", "X-Varn-Key": "vk-1", Authorization: "Bearer at-1", "X-Client-Id": "vhx" },
      { model: "varn-auto" },
    ],
    [
      "an OpenAI key without base URL",
      "",
      "sk-abc",
      "https://api.openai.com/v1/chat/completions",
      {},
      { "Content-Type": "application/json", Authorization: "Bearer sk-abc" },
      { model: "gpt-4o" },
    ],
    [
      "another base URL is used as given",
      "https://api.mistral.ai",
      "sk-abc",
      "https://api.mistral.ai/v1/chat/completions",
      {},
      { "Content-Type": "application/json", Authorization: "Bearer sk-abc" },
      { model: "gpt-4o" },
    ],
  ];

  it.each(cases)("%s", async (_label, base, key, url, extra, headers, body) => {
    signedIn();
    web.on("POST", url, answer);
    const res = await w.api.chatCompletion(base, key, messages.slice(1, 2), "", extra);
    const [req] = web.requests("POST", url);
    expect(req.headers).toEqual(headers);
    expect(JSON.parse(req.body as string)).toEqual({ ...body, messages: messages.slice(1, 2) });
    expect(res).toEqual({ data: JSON.parse(answer.body), headers: {}, status: 200 });
  });

  // the gateway is known by the host of the endpoint setting; an empty setting is the default endpoint
  it.each([
    ["", "https://api.orvek.example", true],
    ["  ", "https://api.orvek.example", true],
    ["https://gw.example:8443", "https://gw.example:8443", true],
    ["https://gw.example:8443", "https://api.orvek.example", false],
  ])("with the endpoint setting %j, %s is the gateway: %s", async (setting, base, gateway) => {
    signedIn();
    w.settings.useSettingsStore.setState({ varnEndpoint: setting });
    const url = base + "/v1/chat/completions";
    web.on("POST", url, answer);
    await w.api.chatCompletion(base, "vk-1", messages.slice(1, 2), "varn-auto");
    const [req] = web.requests("POST", url);
    expect(req.headers).toEqual(
      gateway
        ? {
            "Content-Type": "application/json",
            "X-Varn-Key": "vk-1",
            Authorization: "Bearer at-1",
            "X-Client-Id": "vhx",
          }
        : { "Content-Type": "application/json", Authorization: "Bearer vk-1" },
    );
  });

  it("without an access token the gateway gets the key alone as bearer", async () => {
    web.on("POST", "https://api.orvek.example/v1/chat/completions", answer);
    await w.api.chatCompletion("https://api.orvek.example", "vk-1", messages, "m");
    expect(web.log.at(-1)?.headers).toEqual({ "Content-Type": "application/json", Authorization: "Bearer vk-1" });
    expect(log.lines).toContain("[api] buildVarnProxyHeaders: no OIDC token, falling back to legacy single-key auth");
  });

  it("tools go along with tool_choice auto", async () => {
    web.on("POST", "https://api.openai.com/v1/chat/completions", answer);
    await w.api.chatCompletion("", "sk-abc", messages, "gpt-4o", {}, [{ type: "function" }]);
    expect(JSON.parse(web.log.at(-1)?.body as string)).toMatchObject({
      tools: [{ type: "function" }],
      tool_choice: "auto",
    });
  });
});

describe("Anthropic", () => {
  const URL_ = "https://api.anthropic.com/v1/messages";

  it.each([
    ["the OpenAI origin", "https://api.openai.com", "claude-x", 8192],
    ["the OpenAI origin with a slash", "https://api.openai.com/", "claude-y", 4096],
    ["no base URL", "", "claude-unknown", 4096],
  ])(
    "%s with an Anthropic key goes to the catalog's Anthropic base (%s, model %s)",
    async (_label, base, model, maxTokens) => {
      web.on(
        "POST",
        URL_,
        json(200, {
          id: "msg_1",
          content: [{ type: "text", text: "hej" }],
          stop_reason: "end_turn",
          usage: { input_tokens: 7, output_tokens: 3 },
        }),
      );
      const res = await w.api.chatCompletion(base, "sk-ant-1", messages, model, { "X-Varn-Budget": "2" });
      const req = web.log.at(-1)!;
      expect(req.url).toBe(URL_);
      expect(req.headers).toEqual({
        "Content-Type": "application/json",
        "x-api-key": "sk-ant-1",
        "anthropic-version": "2023-06-01",
        "X-Varn-Budget": "2",
      });
      expect(JSON.parse(req.body as string)).toEqual({
        model,
        max_tokens: maxTokens,
        messages: [messages[1]],
        system: "be brief",
      });
      expect(res).toEqual({
        status: 200,
        headers: {},
        data: {
          id: "msg_1",
          choices: [{ message: { role: "assistant", content: "hej" }, finish_reason: "end_turn" }],
          usage: { prompt_tokens: 7, completion_tokens: 3, total_tokens: 10 },
        },
      });
    },
  );

  it("an error answer keeps its status and error, with no choices", async () => {
    const error = { type: "overloaded_error", message: "Overloaded" };
    web.on("POST", URL_, json(529, { type: "error", error }, { "retry-after": "5" }));
    const res = await w.api.chatCompletion("", "sk-ant-1", messages.slice(1, 2), "claude-x");
    expect(res).toEqual({
      status: 529,
      headers: { "retry-after": "5" },
      data: { id: "", choices: [], usage: { prompt_tokens: 0, completion_tokens: 0, total_tokens: 0 }, error },
    });
    expect(JSON.parse(web.log.at(-1)?.body as string)).not.toHaveProperty("system");
  });
});

describe("configuration errors", () => {
  it.each([
    [
      "a key nobody knows",
      "",
      "zz-1",
      "",
      "Unable to detect provider from API key — set provider manually in Settings → Providers.",
    ],
    [
      "a provider without default model",
      "",
      "ms-1",
      "",
      'No default model in catalog for provider "mistral" — pick a model manually.',
    ],
    ["a provider without base URL", "", "nb-1", "", 'No base URL in catalog for provider "nobase".'],
  ])("%s", async (_label, base, key, model, text) => {
    await expect(w.api.chatCompletion(base, key, messages, model)).rejects.toThrow(new Error(text));
    expect(web.log.filter((r) => r.method === "POST")).toEqual([]);
  });

  it("a gateway key with neither base URL nor a catalog base", async () => {
    web.on("GET", BOOTSTRAP, json(200, { ...CATALOG, providers: [{ ...CATALOG.providers[0], api_base_url: "" }] }));
    await expect(w.api.chatCompletion("", "vk-1", messages, "")).rejects.toThrow(
      new Error("Varn proxy URL not in catalog and no baseURL provided."),
    );
  });
});

describe("the body reader", () => {
  it.each([
    [
      502,
      "<html><body><h1>Bad gateway</h1>" + "y".repeat(300) + "</body></html>",
      "HTTP 502: Bad gateway" + "y".repeat(200 - 32),
    ],
    [500, "<p> </p>", "HTTP 500: Server error"],
    [400, "plain words", "HTTP 400: plain words"],
    [200, "", "Unexpected response (not JSON): "],
    [201, "z".repeat(150), "Unexpected response (not JSON): " + "z".repeat(100)],
  ])("status %i with a body that is not JSON", async (status, body, message) => {
    web.on("POST", "https://api.openai.com/v1/chat/completions", { status, body, headers: {} });
    const res = await w.api.chatCompletion("", "sk-abc", messages, "gpt-4o");
    expect(res.status).toBe(status);
    expect(res.data).toEqual({ error: { message } });
  });
});

describe("the provider of a key", () => {
  it("a pattern beats an earlier provider's prefix; a pattern that does not compile is skipped", async () => {
    expect(await w.api.detectProvider("sk-ant-9")).toBe("anthropic");
    expect(await w.api.detectProvider("sk-9")).toBe("openai");
    expect(await w.api.detectProvider("ms-9")).toBe("mistral");
    expect(await w.api.detectProvider("")).toBeNull();
    expect(await w.api.getProviderBaseURL("anthropic")).toBe("https://api.anthropic.com");
    expect(await w.api.getProviderBaseURL("nobody")).toBeNull();
  });

  it("remembers the last 50 keys, unknown ones included, by last use", async () => {
    const keys = Array.from({ length: 51 }, (_, i) => `k${i}-key`);
    for (const k of keys.slice(0, 50)) expect(await w.api.detectProvider(k)).toBeNull();
    expect(log.lines.filter((l) => l.startsWith("[api] detectProvider: unknown key prefix"))).toHaveLength(50);
    expect(await w.api.detectProvider("k0-key")).toBeNull(); // k0 is now the most recent
    // a newer catalog knows every key, but only keys that are not remembered consult it
    web.on(
      "GET",
      BOOTSTRAP,
      json(200, {
        ...CATALOG,
        providers: [
          ...CATALOG.providers,
          { id: "kay", display_name: "K", api_base_url: "https://api.mistral.ai", api_key_prefix: "k" },
        ],
      }),
    );
    await w.catalog.refresh();
    expect(await w.api.detectProvider(keys[50])).toBe("kay"); // evicts k1, the least recently used
    expect(await w.api.detectProvider("k1-key")).toBe("kay");
    expect(await w.api.detectProvider("k0-key")).toBeNull();
    expect(await w.api.detectProvider("k2-key")).toBe("kay"); // evicted by k1's return
  });
});

describe("refused hosts", () => {
  it("inside the program the native text comes through and the web view's fetch is never used", async () => {
    const fetchSpy = vi.spyOn(globalThis, "fetch");
    const text = "Refusing request to unapproved host: https://evil.example/v1/chat/completions";
    web.on("POST", "https://evil.example/v1/chat/completions", () => {
      throw text;
    });
    await expect(w.api.chatCompletion("https://evil.example", "sk-abc", messages, "gpt-4o")).rejects.toThrow(
      new Error(text),
    );
    await expect(w.api.httpRequest("https://evil.example/v1/chat/completions", { method: "POST" })).rejects.toThrow(
      text,
    );
    expect(fetchSpy).not.toHaveBeenCalled();
  });

  it("a page without the native side uses the web view's fetch", async () => {
    installBridge(undefined);
    const fetchSpy = vi
      .spyOn(globalThis, "fetch")
      .mockResolvedValue(new Response('{"ok":true}', { status: 201, headers: { "X-Thing": "1" } }));
    const res = await w.api.httpRequest("https://tolmar.example/api/x", {
      method: "PUT",
      headers: { A: "b" },
      body: "{}",
    });
    expect(res).toMatchObject({ status: 201, body: '{"ok":true}', headers: { "x-thing": "1" } });
    expect(fetchSpy).toHaveBeenCalledWith("https://tolmar.example/api/x", {
      method: "PUT",
      headers: { A: "b" },
      body: "{}",
    });
  });
});

describe("the catalog", () => {
  it("is kept 15 minutes, then revalidated with its ETag; a 304 renews it without a body", async () => {
    fakeTimers();
    expect(await w.catalog.getCatalogModels()).toHaveLength(4);
    expect(web.log.at(-1)?.headers).toEqual({ Accept: "application/json" });
    await vi.advanceTimersByTimeAsync(14 * 60_000);
    await w.catalog.getCatalog();
    expect(web.requests("GET", BOOTSTRAP)).toHaveLength(1);
    web.on("GET", BOOTSTRAP, json(304, ""));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(await w.catalog.getDefaultModelForProvider("openai")).toBe("gpt-4o");
    expect(web.log.at(-1)?.headers).toEqual({ Accept: "application/json", "If-None-Match": '"v1"' });
    await vi.advanceTimersByTimeAsync(14 * 60_000);
    await w.catalog.getCatalog();
    expect(web.requests("GET", BOOTSTRAP)).toHaveLength(2);
    expect(new URL(web.log[0].url).search).toBe("?app=vhx");
  });

  it.each([
    ["a 304 without cache", json(304, ""), "[catalog] bootstrap returned 304, keeping cache"],
    ["a 500", json(500, "down"), "[catalog] bootstrap returned 500, keeping cache"],
    [
      "a body without providers",
      json(200, { models: [], defaults: {} }),
      "[catalog] bootstrap parse error, keeping cache: bootstrap response missing required fields",
    ],
    ["a failed request", "Request failed: refused", "[catalog] bootstrap network error: Request failed: refused"],
  ])("%s leaves no catalog, and the next call asks again", async (_label, reply, line) => {
    web.on("GET", BOOTSTRAP, () => {
      if (typeof reply === "string") throw reply;
      return reply;
    });
    expect(await w.catalog.getCatalog()).toBeNull();
    expect(await w.catalog.getCatalogProviders()).toEqual([]);
    expect(log.lines[0]).toBe(line);
    expect(web.requests("GET", BOOTSTRAP)).toHaveLength(2);
  });

  it("failures and an empty model list keep an older catalog; with none, an empty list is accepted", async () => {
    fakeTimers();
    await w.catalog.getCatalog();
    for (const [reply, line] of [
      [json(200, "{nope"), "[catalog] bootstrap parse error, keeping cache:"],
      [json(200, { ...CATALOG, models: [] }), "[catalog] bootstrap returned empty models array, keeping cache"],
    ] as const) {
      await vi.advanceTimersByTimeAsync(15 * 60_000);
      web.on("GET", BOOTSTRAP, reply);
      expect(await w.catalog.getCatalogModels()).toHaveLength(4);
      expect(log.lines.at(-1)?.startsWith(line)).toBe(true);
    }
    // the empty answer renewed the cache's age: no request for another 15 minutes
    const asked = web.log.length;
    await vi.advanceTimersByTimeAsync(14 * 60_000);
    await w.catalog.getCatalog();
    expect(web.log.length).toBe(asked);

    const fresh = await openServiceWindow({ dataDir: data.dir, program, http: (r) => web.handle(r) });
    expect(await fresh.run(() => fresh.catalog.getCatalogModels())).toEqual([]);
    expect(await fresh.run(() => fresh.catalog.getCatalog())).toMatchObject({ models: [] });
  });

  it.each([
    ["https://tolmar.example/api/auth", "https://tolmar.example/api/catalog/v1"],
    ["https://tolmar.example/api/auth/", "https://tolmar.example/api/catalog/v1"],
    ["https://tolmar.example/api/login", "https://tolmar.example/api/login"],
    ["", "https://tolmar.example/api/catalog/v1"],
  ])("the auth URL %j gives the catalog base %s", async (authUrl, base) => {
    w.settings.useSettingsStore.setState({ authUrl });
    expect(w.catalog.getCatalogBase()).toBe(base);
  });
});
