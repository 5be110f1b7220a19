// The caches of the allowed models (lean and rich), the green-AI formulas and the design tokens,
// the catalog's version poll, the allowed-model shapes, grouping by provider, and the model store.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { HttpResult } from "@/lib/bridge";
import { openClient, WEB_BASE, type Client } from "./client";
import { rawDb } from "./helpers";
import { deferred, fakeTimers, flush, json, until } from "./services";

let c: Client;

beforeEach(() => {
  c = openClient();
  document.documentElement.removeAttribute("style");
});

afterEach(() => c.close());

// --- caches ----------------------------------------------------------------------------------

interface CacheCase {
  name: string;
  url: string;
  lifetime: number;
  etag: boolean;
  /** Whether a call answers from a fresh cache (the tokens' bootstrap always asks; their focus check is gated). */
  gated: boolean;
  body(n: number): unknown;
  /** What a call answers (for the tokens: what it leaves applied). */
  call(): Promise<unknown>;
  value(n: number): unknown;
  none: unknown;
}

const cacheCases = (): CacheCase[] => [
  {
    name: "lean allowed models",
    url: WEB_BASE + "/api/me/allowed-models",
    lifetime: 300_000,
    etag: false,
    gated: true,
    body: (n) => ({ allowedModelIds: ["m" + n] }),
    call: async () => (await (await import("@/lib/allowedModels")).fetchAllowedModels())?.allowedModelIds[0] ?? null,
    value: (n) => "m" + n,
    none: null,
  },
  {
    name: "rich allowed models",
    url: WEB_BASE + "/api/me/allowed-models",
    lifetime: 30_000,
    etag: false,
    gated: true,
    body: (n) => ({ models: [{ id: "m" + n, provider_id: "p" }] }),
    call: async () => (await (await import("@/lib/providersApi")).fetchAllowedModelsRich())?.models[0]?.id ?? null,
    value: (n) => "m" + n,
    none: null,
  },
  {
    name: "green-AI formulas",
    url: WEB_BASE + "/api/green-ai/formulas",
    lifetime: 1_800_000,
    etag: true,
    gated: true,
    body: (n) => ({ formulas: { "tokens-per-kwh": n * 1000 } }),
    call: async () => (await (await import("@/lib/greenAiFormulas")).getFormulas()).tokensPerKwh,
    value: (n) => n * 1000,
    none: 1_000_000,
  },
  {
    name: "design tokens",
    url: WEB_BASE + "/api/design-tokens",
    lifetime: 900_000,
    etag: true,
    gated: false,
    body: (n) => ({ tokens: { "varn-accent": "#00000" + n } }),
    call: async () => {
      document.documentElement.style.removeProperty("--color-varn-accent");
      await (await import("@/lib/designTokens")).bootstrapDesignTokens();
      return document.documentElement.style.getPropertyValue("--color-varn-accent") || null;
    },
    value: (n) => "#00000" + n,
    none: null,
  },
];

type Outcome = "old" | "new" | "none";

// what each answer gives, for a cache holding version 1 that has gone stale (or no cache)
const scenarios: {
  name: string;
  cached: boolean;
  answer: () => HttpResult | "throw";
  expect: Record<string, Outcome>;
}[] = [
  { name: "stale + 200", cached: true, answer: () => ({ status: 200, body: "", headers: {} }), expect: { all: "new" } },
  {
    name: "304 with a cache",
    cached: true,
    answer: () => ({ status: 304, body: "", headers: {} }),
    expect: { "lean allowed models": "none", "rich allowed models": "none", all: "old" },
  },
  {
    name: "304 without a cache",
    cached: false,
    answer: () => ({ status: 304, body: "", headers: {} }),
    expect: { all: "none" },
  },
  {
    name: "other status",
    cached: true,
    answer: () => ({ status: 500, body: "down", headers: {} }),
    expect: { "lean allowed models": "none", "rich allowed models": "none", all: "old" },
  },
  {
    name: "the request throws",
    cached: true,
    answer: () => "throw",
    expect: { "lean allowed models": "none", "rich allowed models": "none", all: "old" },
  },
  {
    name: "a bad body",
    cached: true,
    answer: () => ({ status: 200, body: "{not json", headers: {} }),
    expect: { "lean allowed models": "none", "rich allowed models": "none", all: "old" },
  },
];

describe("caches", () => {
  for (const k of cacheCases()) {
    describe(k.name, () => {
      if (k.gated)
        it("a fresh cache answers without a request", async () => {
          fakeTimers();
          c.signIn();
          c.web.on("GET", k.url, json(200, k.body(1), { etag: '"e1"' }));
          expect(await k.call()).toEqual(k.value(1));
          vi.setSystemTime(Date.now() + k.lifetime - 1000);
          c.web.on("GET", k.url, json(200, k.body(2)));
          expect(await k.call()).toEqual(k.value(1));
          expect(c.web.requests("GET", k.url)).toHaveLength(1);
        });

      for (const s of scenarios) {
        it(s.name, async () => {
          fakeTimers();
          c.signIn();
          if (s.cached) {
            c.web.on("GET", k.url, json(200, k.body(1), { etag: '"e1"' }));
            expect(await k.call()).toEqual(k.value(1));
            vi.setSystemTime(Date.now() + k.lifetime + 1000);
          }
          c.web.on("GET", k.url, () => {
            const a = s.answer();
            if (a === "throw") throw "Request failed: connection refused";
            return a.status === 200 && a.body === "" ? json(200, k.body(2), { etag: '"e2"' }) : a;
          });
          const outcome = s.expect[k.name] ?? s.expect.all;
          const want = outcome === "new" ? k.value(2) : outcome === "old" ? k.value(1) : k.none;
          expect(await k.call()).toEqual(want);
          const reqs = c.web.requests("GET", k.url);
          const last = reqs[reqs.length - 1];
          if (k.etag && s.cached) expect(last.headers["If-None-Match"]).toBe('"e1"');
          else expect(last.headers["If-None-Match"]).toBeUndefined();
          // what is kept: a renewed or new cache answers the next call without a request
          const before = reqs.length;
          const again = await k.call();
          const renewed = k.gated && (outcome === "new" || (s.name === "304 with a cache" && k.etag));
          expect(c.web.requests("GET", k.url).length).toBe(renewed ? before : before + 1);
          if (renewed) expect(again).toEqual(want);
        });
      }
    });
  }

  it("the lean cache keeps the last good result for the store when a later fetch fails", async () => {
    fakeTimers();
    c.signIn();
    const lean = await import("@/lib/allowedModels");
    c.web.on("GET", WEB_BASE + "/api/me/allowed-models", json(200, { allowedModelIds: ["a"] }));
    await lean.fetchAllowedModels();
    vi.setSystemTime(Date.now() + 300_001);
    c.web.on("GET", WEB_BASE + "/api/me/allowed-models", json(502, "bad gateway"));
    expect(await lean.fetchAllowedModels()).toBeNull();
    expect(lean.getCachedAllowedModels()?.allowedModelIds).toEqual(["a"]);
    lean.invalidateAllowedModels();
    expect(lean.getCachedAllowedModels()).toBeNull();
  });

  it("an allowed-models read that began before an invalidation answers its caller but is not kept", async () => {
    c.signIn();
    const lean = await import("@/lib/allowedModels");
    const rich = await import("@/lib/providersApi");
    const url = WEB_BASE + "/api/me/allowed-models";
    for (const [call, invalidate, read] of [
      [
        () => lean.fetchAllowedModels(),
        lean.invalidateAllowedModels,
        (r: unknown) => (r as { allowedModelIds: string[] } | null)?.allowedModelIds[0],
      ],
      [
        () => rich.fetchAllowedModelsRich(),
        rich.invalidateAllowedModelsRich,
        (r: unknown) => (r as { models: { id: string }[] } | null)?.models[0]?.id,
      ],
    ] as const) {
      const held = deferred<HttpResult>();
      c.web.on("GET", url, () => held.promise);
      const before = c.web.requests("GET", url).length;
      const early = call();
      await until(() => c.web.requests("GET", url).length === before + 1, "the early read");
      invalidate();
      held.resolve(json(200, { allowedModelIds: ["old"], models: [{ id: "old", provider_id: "p" }] }));
      expect(read(await early)).toBe("old");
      c.web.on("GET", url, json(200, { allowedModelIds: ["new"], models: [{ id: "new", provider_id: "p" }] }));
      expect(read(await call())).toBe("new");
      expect(c.web.requests("GET", url)).toHaveLength(before + 2);
    }
  });

  it("the formulas read only finite values above 0 and keep the defaults for the rest", async () => {
    c.web.on(
      "GET",
      WEB_BASE + "/api/green-ai/formulas",
      json(200, { formulas: { "tokens-per-kwh": 2_000_000, "tokens-per-gpu-hour": 0, "servers-per-figure": "20" } }),
    );
    const { getFormulas, DEFAULT_FORMULAS } = await import("@/lib/greenAiFormulas");
    expect(await getFormulas()).toEqual({ ...DEFAULT_FORMULAS, tokensPerKwh: 2_000_000 });
  });

  it("design tokens: only varn names of one to three groups with a non-empty value are applied", async () => {
    c.web.on(
      "GET",
      WEB_BASE + "/api/design-tokens",
      json(200, {
        "varn-accent": "#123456",
        "varn-dark-bg": "#000",
        brand: "#fff",
        "varn-a-b-c-d": "#1",
        "varn-empty": "",
      }),
    );
    await (await import("@/lib/designTokens")).bootstrapDesignTokens();
    const style = document.documentElement.style;
    expect(style.getPropertyValue("--color-varn-accent")).toBe("#123456");
    expect(style.getPropertyValue("--color-varn-dark-bg")).toBe("#000");
    for (const name of ["brand", "varn-a-b-c-d", "varn-empty"])
      expect(style.getPropertyValue("--color-" + name)).toBe("");
  });

  it("design tokens: a 404 changes nothing and says nothing; focus checks are throttled and skip fresh tokens", async () => {
    fakeTimers();
    const url = WEB_BASE + "/api/design-tokens";
    c.web.on("GET", url, json(404, "no"));
    const tokens = await import("@/lib/designTokens");
    await tokens.bootstrapDesignTokens();
    expect(c.log.lines).toEqual([]);
    c.web.on("GET", url, json(200, { tokens: { "varn-accent": "#1" } }));
    const stop = tokens.installDesignTokensFocusSync();
    window.dispatchEvent(new Event("focus"));
    await until(() => c.web.requests("GET", url).length === 2, "the focus fetch");
    vi.setSystemTime(Date.now() + 4 * 60_000);
    window.dispatchEvent(new Event("focus"));
    // 10 minutes after the fetch the tokens are still fresh: the check fetches nothing
    vi.setSystemTime(Date.now() + 6 * 60_000);
    window.dispatchEvent(new Event("focus"));
    await flush();
    expect(c.web.requests("GET", url)).toHaveLength(2);
    vi.setSystemTime(Date.now() + 6 * 60_000);
    window.dispatchEvent(new Event("focus"));
    await until(() => c.web.requests("GET", url).length === 3, "the stale check");
    stop();
  });
});

// --- version poll ----------------------------------------------------------------------------

const CATALOG = {
  providers: [
    { id: "openai", display_name: "OpenAI", api_base_url: "https://api.openai.com", api_key_prefix: "sk-" },
    { id: "mistral", display_name: "Mistral AI", api_base_url: "https://api.mistral.ai" },
  ],
  models: [
    {
      id: "gpt-4o",
      display_name: "GPT-4o",
      provider_id: "openai",
      input_price_per_1k_usd: 0.005,
      output_price_per_1k_usd: 0.015,
      categories: ["chat"],
      tier: "pro",
      max_context_tokens: 128000,
    },
    {
      id: "mistral-large",
      display_name: "Mistral Large",
      provider_id: "mistral",
      input_price_per_1k_usd: 0.002,
      output_price_per_1k_usd: 0.006,
      is_deprecated: true,
    },
    // no prices and no name: 0 and the id (the table wants both)
    { id: "x-1", provider_id: "xai" },
  ],
  defaults: { openai: "gpt-4o" },
  categories: [],
};
const BOOTSTRAP = WEB_BASE + "/api/catalog/v1/bootstrap";
const VERSION = WEB_BASE + "/api/catalog/v1/version";
const ALLOWED = WEB_BASE + "/api/me/allowed-models";

describe("catalog version poll", () => {
  it("the first version is only recorded; a change reloads once; polls do not overlap", async () => {
    fakeTimers();
    c.signIn();
    c.web.on("GET", BOOTSTRAP, json(200, CATALOG));
    c.web.on("GET", ALLOWED, json(200, { allowedModelIds: ["gpt-4o"] }));
    let version = "7";
    let held: ReturnType<typeof deferred<HttpResult>> | null = null;
    c.web.on("GET", VERSION, () => (held ? held.promise : json(200, { version })));
    const poller = await import("@/lib/catalogVersionPoller");
    const { useModelStore } = await import("@/store/modelStore");
    const reloadLists = () => useModelStore.getState().reloadLists();
    poller.startCatalogVersionPolling(reloadLists);
    await until(() => c.web.requests("GET", VERSION).length === 1, "the first poll");
    await flush();
    expect(c.web.requests("GET", BOOTSTRAP)).toHaveLength(0);
    expect(c.web.requests("GET", ALLOWED)).toHaveLength(0);
    // a second start polls nothing new
    poller.startCatalogVersionPolling(reloadLists);
    await flush();
    expect(c.web.requests("GET", VERSION)).toHaveLength(1);

    version = "8";
    held = deferred<HttpResult>();
    vi.advanceTimersByTime(30_000);
    await until(() => c.web.requests("GET", VERSION).length === 2, "the tick's poll");
    // focus while that poll is held: no second poll runs beside it
    window.dispatchEvent(new Event("focus"));
    await flush();
    expect(c.web.requests("GET", VERSION)).toHaveLength(2);
    const h = held;
    held = null;
    h.resolve(json(200, { version }));
    await until(() => c.web.requests("GET", BOOTSTRAP).length === 1, "the reload");
    await until(() => useModelStore.getState().models.length === 3, "the reloaded models");
    await flush(10);
    expect(c.web.requests("GET", ALLOWED)).toHaveLength(1);
    const allowedAt = c.web.log.findIndex((r) => r.url.startsWith(ALLOWED));
    const bootstrapAt = c.web.log.findIndex((r) => r.url.startsWith(BOOTSTRAP));
    expect(allowedAt).toBeLessThan(bootstrapAt);
    // the same version again reloads nothing (focus until the reload's own poll has ended)
    await until(() => {
      window.dispatchEvent(new Event("focus"));
      return c.web.requests("GET", VERSION).length >= 3;
    }, "the focus poll");
    await flush(10);
    expect(c.web.requests("GET", BOOTSTRAP)).toHaveLength(1);
    const polls = c.web.requests("GET", VERSION).length;
    // while hidden the timer does not poll
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
    vi.advanceTimersByTime(30_000);
    await flush();
    expect(c.web.requests("GET", VERSION)).toHaveLength(polls);
    Reflect.deleteProperty(document, "visibilityState");
    poller.stopCatalogVersionPolling();
  });
});

// --- allowed-model shapes ------------------------------------------------------------------

describe("allowed models", () => {
  const shapes: { name: string; body: unknown; ids: string[] | null; meta?: Record<string, unknown> }[] = [
    { name: "allowedModelIds", body: { allowedModelIds: ["a", 3, "b"], filtered_by: "credit" }, ids: ["a", "b"] },
    { name: "models as texts", body: { models: ["a", "b"] }, ids: ["a", "b"] },
    {
      name: "models as records",
      body: {
        models: [
          { id: "a" },
          { id: "b", available_for_user: false, unavailable_reason: "no_provider_key" },
          { id: "c", availableForUser: false, isDeprecated: true },
        ],
      },
      ids: ["a"],
      meta: {
        b: { id: "b", availableForUser: false, unavailableReason: "no_provider_key", isDeprecated: false },
        c: { id: "c", availableForUser: false, unavailableReason: null, isDeprecated: true },
      },
    },
    { name: "mixed elements", body: { models: ["a", { id: "b" }, 7, { name: "x" }] }, ids: ["a", "b"] },
    { name: "an empty list", body: { models: [] }, ids: [] },
    { name: "no id field", body: { items: ["a"] }, ids: null },
  ];
  for (const s of shapes)
    it(s.name, async () => {
      c.signIn();
      c.web.on("GET", ALLOWED, json(200, s.body));
      const r = await (await import("@/lib/allowedModels")).fetchAllowedModels();
      expect(r?.allowedModelIds ?? null).toEqual(s.ids);
      if (s.meta) expect(r?.meta).toMatchObject(s.meta);
      if (s.name === "allowedModelIds") expect(r?.filteredBy).toBe("credit");
      if (s.name === "mixed elements")
        expect(c.log.lines).toContain("[allowedModels] mixed element shapes; parsed 2/4");
    });

  it("404 means no filter, silently; no token asks nothing; the app name is in the query", async () => {
    const lean = await import("@/lib/allowedModels");
    expect(await lean.fetchAllowedModels()).toBeNull();
    expect(c.web.log).toHaveLength(0);
    c.signIn();
    c.web.on("GET", ALLOWED, json(404, "not here"));
    expect(await lean.fetchAllowedModels("vhx lab")).toBeNull();
    expect(new URL(c.web.log[0].url).search).toBe("?app=vhx%20lab");
    expect(c.web.log[0].headers.Authorization).toBe("Bearer at-1");
    expect(c.log.lines.filter((l) => l.startsWith("[allowedModels]"))).toEqual([]);
  });

  it("rich records: camelCase aliases, defaults, dropped records and the body's fields", async () => {
    c.signIn();
    c.web.on(
      "GET",
      ALLOWED,
      json(200, {
        models: [
          {
            id: "a",
            providerId: "p",
            providerName: "P",
            providerType: "proxy",
            displayName: "Alpha",
            inputPricePer1kUsd: 0.5,
            supportsVision: true,
            sortOrder: 2,
          },
          { id: "b", provider_id: "p", provider_type: "other", input_price_per_1k_usd: "0.1" },
          { id: "c" },
          "d",
        ],
        filteredBy: "api",
        customer_type: "api",
        useProxy: false,
      }),
    );
    const r = await (await import("@/lib/providersApi")).fetchAllowedModelsRich();
    expect(r).toMatchObject({ filtered_by: "api", customer_type: "api", use_proxy: false, app: "vhx", count: 2 });
    expect(typeof r?.fetched_at).toBe("string");
    expect(r?.models[0]).toMatchObject({
      provider_id: "p",
      provider_name: "P",
      provider_type: "proxy",
      display_name: "Alpha",
      input_price_per_1k_usd: 0.5,
      supports_vision: true,
      supports_streaming: false,
      sort_order: 2,
    });
    expect(r?.models[1]).toMatchObject({ display_name: "b", input_price_per_1k_usd: 0, provider_name: "" });
    expect(r?.models[1].provider_type).toBeUndefined();
  });

  it("groupByProvider: one group per provider, models by order then name, groups by name (Norwegian letters)", async () => {
    const { groupByProvider } = await import("@/lib/providersApi");
    const m = (
      id: string,
      provider_id: string,
      provider_name: string,
      sort_order: number,
      display_name: string,
      provider_type?: "llm",
    ) => ({ id, provider_id, provider_name, sort_order, display_name, provider_type }) as never;
    const groups = groupByProvider([
      m("1", "z", "Ære AI", 0, "Zeta"),
      m("2", "a", "Ørn", 1, "Beta"),
      m("3", "a", "", 0, "Alfa", "llm"),
      m("4", "b", "Bølge", 0, "Å-modell"),
      m("5", "b", "Bølge", 0, "Ø-modell"),
      m("6", "b", "Bølge", 0, "A-modell"),
    ]);
    // the web view's locale orders Æ, Ø and Å after Z in Norwegian and among the vowels in English;
    // the groups follow localeCompare either way
    const names = groups.map((g) => g.provider_name);
    expect(names).toEqual([...names].sort((x, y) => x.localeCompare(y)));
    expect(groups.find((g) => g.provider_id === "a")).toMatchObject({ provider_name: "Ørn", type: "llm" });
    expect(groups.find((g) => g.provider_id === "a")?.models.map((x) => x.id)).toEqual(["3", "2"]);
    const b = groups.find((g) => g.provider_id === "b")?.models.map((x) => x.display_name);
    expect(b).toEqual(["A-modell", "Å-modell", "Ø-modell"].sort((x, y) => x.localeCompare(y)));
  });
});

// --- model store -----------------------------------------------------------------------------

async function store() {
  const s = await import("@/store/modelStore");
  const settings = await import("@/store/settingsStore");
  return { ...s, settings: settings.useSettingsStore };
}

const model = (id: string, over: Record<string, unknown> = {}) => ({
  id,
  name: id.toUpperCase(),
  provider: "OpenAI",
  providerKey: "openai",
  inputPricePer1k: 0,
  outputPricePer1k: 0,
  available: true,
  ...over,
});

describe("model store", () => {
  const reasons: {
    name: string;
    lean?: unknown;
    model?: Record<string, unknown>;
    settings?: Record<string, unknown>;
    want: Record<string, unknown> | undefined;
  }[] = [
    { name: "enabled", want: undefined },
    {
      name: "meta deprecated",
      lean: { models: [{ id: "m", available_for_user: false, is_deprecated: true }] },
      want: { disabledReason: "deprecated" },
    },
    {
      name: "meta reason deprecated",
      lean: { models: [{ id: "m", available_for_user: false, unavailable_reason: "deprecated" }] },
      want: { disabledReason: "deprecated" },
    },
    {
      name: "meta no key",
      lean: { models: [{ id: "m", available_for_user: false, unavailable_reason: "no_provider_master_key" }] },
      want: {
        disabledReason: "no-provider-key",
        missingProvider: "OpenAI",
        unavailableReason: "no_provider_master_key",
      },
    },
    {
      name: "meta other reason",
      lean: { models: [{ id: "m", available_for_user: false }], filteredBy: "credit" },
      want: {
        disabledReason: "not-allowed-for-customer-type",
        filteredBy: "credit",
        unavailableReason: "not_allowed_for_customer_type",
      },
    },
    {
      name: "missing from the list",
      lean: { allowedModelIds: ["other"], filtered_by: "api" },
      want: { disabledReason: "not-allowed-for-customer-type", filteredBy: "api" },
    },
    {
      name: "an empty list",
      lean: { allowedModelIds: [] },
      want: { disabledReason: "not-allowed-for-customer-type", filteredBy: "" },
    },
    { name: "unavailable", model: { available: false }, want: { disabledReason: "deprecated" } },
    {
      name: "own key without key",
      settings: { apiMode: "own-key" },
      want: { disabledReason: "no-provider-key", missingProvider: "OpenAI" },
    },
    {
      name: "own key, inactive key",
      settings: { apiMode: "own-key", providerKeys: [{ provider: "openai", key: "sk-1", active: false }] },
      want: { disabledReason: "no-provider-key" },
    },
    {
      name: "own key with key, balance 0",
      settings: {
        apiMode: "own-key",
        creditBalance: 0,
        providerKeys: [{ provider: "openai", key: "sk-1", active: true }],
      },
      want: undefined,
    },
    { name: "credits at balance 0", settings: { creditBalance: 0 }, want: { disabledReason: "low-balance" } },
  ];
  for (const r of reasons)
    it("disabled reason: " + r.name, async () => {
      const s = await store();
      s.settings.setState({ apiMode: "varn-credits", creditBalance: 5, providerKeys: [], ...r.settings });
      if (r.lean) {
        c.signIn();
        c.web.on("GET", ALLOWED, json(200, r.lean));
        await s.useModelStore.getState().loadAllowedModels();
      }
      s.useModelStore.setState({ models: [model("m", r.model)] });
      const [shown] = s.useModelStore.getState().getDisplayableModels();
      if (r.want === undefined) expect(shown.disabledReason).toBeUndefined();
      else expect(shown).toMatchObject(r.want);
    });

  it("the display order: enabled, favourites, sort order, last use, name; hidden models in neither list", async () => {
    const s = await store();
    s.settings.setState({ apiMode: "varn-credits", creditBalance: 5 });
    s.useModelStore.setState({
      models: [
        model("off", { available: false }),
        model("zed"),
        model("amy"),
        model("fav-old"),
        model("fav-new"),
        model("fav-b"),
        model("fav-a"),
        model("ord-2"),
        model("ord-1"),
        model("used"),
        model("hidden"),
      ],
      preferences: [
        { modelId: "fav-old", isFavorite: true, isHidden: false, sortOrder: null, lastUsedUtc: "2026-01-01T00:00:00Z" },
        { modelId: "fav-new", isFavorite: true, isHidden: false, sortOrder: null, lastUsedUtc: "2026-03-01T00:00:00Z" },
        { modelId: "fav-b", isFavorite: true, isHidden: false, sortOrder: null, lastUsedUtc: null },
        { modelId: "fav-a", isFavorite: true, isHidden: false, sortOrder: null, lastUsedUtc: null },
        { modelId: "ord-2", isFavorite: false, isHidden: false, sortOrder: 2, lastUsedUtc: null },
        { modelId: "ord-1", isFavorite: false, isHidden: false, sortOrder: 1, lastUsedUtc: null },
        { modelId: "used", isFavorite: false, isHidden: false, sortOrder: null, lastUsedUtc: "2026-02-01T00:00:00Z" },
        { modelId: "hidden", isFavorite: true, isHidden: true, sortOrder: 0, lastUsedUtc: null },
      ],
    });
    const ids = s.useModelStore
      .getState()
      .getDisplayableModels()
      .map((m) => m.id);
    expect(ids).toEqual(["fav-new", "fav-old", "fav-a", "fav-b", "ord-1", "ord-2", "used", "amy", "zed", "off"]);
    expect(
      s.useModelStore
        .getState()
        .getAvailableModels()
        .map((m) => m.id),
    ).not.toContain("off");
  });

  it("getAvailableModels in own-key mode keeps the models of providers with an active key, in order", async () => {
    const s = await store();
    s.settings.setState({
      apiMode: "own-key",
      providerKeys: [
        { provider: "mistral", key: "k", active: true },
        { provider: "openai", key: "k", active: false },
      ],
    });
    s.useModelStore.setState({
      models: [
        model("a", { providerKey: "mistral" }),
        model("b"),
        model("c", { providerKey: "mistral", available: false }),
        model("d", { providerKey: "mistral" }),
      ],
    });
    expect(
      s.useModelStore
        .getState()
        .getAvailableModels()
        .map((m) => m.id),
    ).toEqual(["a", "d"]);
  });

  const loads: {
    name: string;
    rows: boolean;
    catalog: HttpResult | "throw";
    want: string[];
    from: "table" | "catalog" | "none";
  }[] = [
    {
      name: "table then catalog",
      rows: true,
      catalog: json(200, CATALOG),
      want: ["gpt-4o", "mistral-large", "x-1"],
      from: "catalog",
    },
    {
      name: "catalog only",
      rows: false,
      catalog: json(200, CATALOG),
      want: ["gpt-4o", "mistral-large", "x-1"],
      from: "catalog",
    },
    { name: "table when the catalog fails", rows: true, catalog: json(503, "busy"), want: ["cached-1"], from: "table" },
    { name: "an empty catalog", rows: false, catalog: json(200, { ...CATALOG, models: [] }), want: [], from: "none" },
    { name: "neither", rows: false, catalog: "throw", want: [], from: "none" },
  ];
  for (const l of loads)
    it("loadModels: " + l.name, async () => {
      const s = await store();
      const { getDb } = await import("@/lib/db");
      await getDb();
      if (l.rows) {
        const db = rawDb(c.data.dbPath);
        db.prepare(
          "INSERT INTO models (id, name, provider, provider_key, input_price_per_1k, output_price_per_1k, available, updated_at) VALUES ('cached-1', 'Cached', 'OpenAI', 'openai', 0.1, 0.2, 1, '2026-01-02T03:04:05.000Z')",
        ).run();
        db.close();
      }
      c.web.on("GET", BOOTSTRAP, () => {
        if (l.catalog === "throw") throw "Request failed: no route";
        return l.catalog;
      });
      await s.useModelStore.getState().loadModels();
      const st = s.useModelStore.getState();
      expect(st.isLoaded).toBe(true);
      expect(st.models.map((m) => m.id)).toEqual(l.want);
      if (l.from === "table") expect(st.lastFetched).toBe("2026-01-02T03:04:05.000Z");
      if (l.from === "catalog") {
        expect(st.models[0]).toEqual({
          id: "gpt-4o",
          name: "GPT-4o",
          provider: "OpenAI",
          providerKey: "openai",
          inputPricePer1k: 0.005,
          outputPricePer1k: 0.015,
          available: true,
          categories: ["chat"],
          tier: "pro",
          contextWindow: 128000,
        });
        expect(st.models[1]).toMatchObject({ available: false, categories: [] });
        // a provider missing from the catalog shows by its id
        expect(st.models[2]).toMatchObject({
          name: "x-1",
          provider: "xai",
          providerKey: "xai",
          inputPricePer1k: 0,
          outputPricePer1k: 0,
        });
        const db = rawDb(c.data.dbPath);
        const rows = db.prepare("SELECT id, provider, available FROM models ORDER BY id").all();
        db.close();
        expect(rows).toEqual([
          ...(l.rows ? [{ id: "cached-1", provider: "OpenAI", available: 1 }] : []),
          { id: "gpt-4o", provider: "OpenAI", available: 1 },
          { id: "mistral-large", provider: "Mistral AI", available: 0 },
          { id: "x-1", provider: "xai", available: 1 },
        ]);
      }
    });

  it("setPreference changes the entry at once and sends that one entry; preferences load mapped", async () => {
    c.signIn();
    const PREFS = WEB_BASE + "/api/me/model-preferences";
    c.web.on(
      "GET",
      PREFS,
      json(200, {
        preferences: [
          { model_id: "a", is_hidden: true, sort_order: 3, last_used_utc: "2026-01-01T00:00:00Z" },
          { modelId: "b", isFavorite: true },
          { is_hidden: true },
        ],
      }),
    );
    c.web.on("PUT", PREFS, json(204, ""));
    const s = await store();
    await s.useModelStore.getState().loadPreferences();
    expect(s.useModelStore.getState().preferences).toEqual([
      { modelId: "a", isHidden: true, isFavorite: false, sortOrder: 3, lastUsedUtc: "2026-01-01T00:00:00Z" },
      { modelId: "b", isHidden: false, isFavorite: true, sortOrder: null, lastUsedUtc: null },
    ]);
    s.useModelStore.getState().setPreference("a", { isFavorite: true });
    expect(s.useModelStore.getState().preferences[0]).toMatchObject({ isHidden: true, isFavorite: true, sortOrder: 3 });
    s.useModelStore.getState().setPreference("c", { sortOrder: 1 });
    expect(s.useModelStore.getState().preferences[2]).toEqual({
      modelId: "c",
      isHidden: false,
      isFavorite: false,
      sortOrder: 1,
      lastUsedUtc: null,
    });
    await until(() => c.web.requests("PUT", PREFS).length === 2, "the two writes");
    const bodies = c.web.requests("PUT", PREFS).map((r) => JSON.parse(r.body as string));
    expect(bodies).toEqual([
      { app: "vhx", preferences: [{ model_id: "a", is_hidden: true, is_favorite: true, sort_order: 3 }] },
      { app: "vhx", preferences: [{ model_id: "c", is_hidden: false, is_favorite: false, sort_order: 1 }] },
    ]);
  });

  it("preference writes and touches: failures only logged, never queued", async () => {
    c.signIn();
    const prefs = await import("@/lib/modelPreferences");
    const PREFS = WEB_BASE + "/api/me/model-preferences";
    c.web.on("PUT", PREFS, json(404, ""));
    c.web.on("POST", PREFS + "/touch", json(500, ""));
    await prefs.saveModelPreferences([{ modelId: "a", sortOrder: null }]);
    await prefs.touchModel("a");
    expect(JSON.parse(c.web.requests("POST", PREFS + "/touch")[0].body as string)).toEqual({
      app: "vhx",
      model_id: "a",
    });
    expect(c.log.lines).toEqual([
      "[modelPreferences] PUT 404 — KQ1 endpoint not deployed yet",
      "[modelPreferences] touch returned 500",
    ]);
    const { getDb } = await import("@/lib/db");
    const db = await getDb();
    expect(await db.select("SELECT id FROM outbox")).toEqual([]);
  });
});
