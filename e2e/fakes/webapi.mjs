// The maker's web API: the account record, the account-settings writes, the gateway key, the
// provider keys and the model catalog. Every "/api/me" and "/api/account" route wants a live
// bearer token of the identity provider. A write that carries "Idempotency-Key" is applied once:
// a repeat of the key gets the first answer again.
import { BUILD, HOSTS, answer, isObject, json, randomToken } from "./http.mjs";
import { meRecord, providerKeyEntry, providerKeyRecord } from "./accounts.mjs";
import { economyRoutes } from "./webapiEconomy.mjs";
import { accountRoutes } from "./webapiAccount.mjs";

const THEMES = ["dark", "light"];
const CULTURES = ["nb-NO", "en-US"];
const CURRENCIES = ["AUTO", "USD", "NOK"];
const API_MODES = ["varn-credits", "own-key"];

export const CATALOG = {
  version: "2024.1",
  providers: [
    {
      id: "varn",
      display_name: "ORVEK",
      api_base_url: `https://${HOSTS.gateway}`,
      api_key_regex: "^vk-",
      api_key_prefix: "vk-",
    },
    {
      id: "openai",
      display_name: "OpenAI",
      api_base_url: `https://${HOSTS.openai}`,
      api_key_regex: "^sk-(?!ant-)",
      api_key_prefix: "sk-",
    },
    {
      id: "anthropic",
      display_name: "Anthropic",
      api_base_url: `https://${HOSTS.anthropic}`,
      api_key_regex: "^sk-ant-",
      api_key_prefix: "sk-ant-",
    },
    {
      id: "mistral",
      display_name: "Mistral",
      api_base_url: `https://${HOSTS.mistral}`,
      api_key_regex: "^ms-",
      api_key_prefix: "ms-",
    },
    {
      id: "google",
      display_name: "Google",
      api_base_url: `https://${HOSTS.google}/v1beta/openai`,
      api_key_regex: "^AIza",
      api_key_prefix: "AIza",
    },
  ],
  models: [
    { id: "orvek-auto", provider_id: "varn", display_name: "ORVEK Auto", max_output_tokens: 4096 },
    { id: "gpt-4o-mini", provider_id: "openai", display_name: "GPT-4o mini", max_output_tokens: 16384 },
    { id: "claude-3-5-haiku", provider_id: "anthropic", display_name: "Claude 3.5 Haiku", max_output_tokens: 8192 },
    { id: "mistral-small", provider_id: "mistral", display_name: "Mistral Small", max_output_tokens: 0 },
    { id: "gemini-2.0-flash", provider_id: "google", display_name: "Gemini 2.0 Flash", max_output_tokens: 8192 },
  ],
  defaults: {
    varn: "orvek-auto",
    openai: "gpt-4o-mini",
    anthropic: "claude-3-5-haiku",
    mistral: "mistral-small",
    google: "gemini-2.0-flash",
  },
  categories: [],
};

/** The web API's read documents, one set per world; tests change them in place (see README.md). */
export function defaultReads() {
  return {
    // "ids" ({allowedModelIds}), "texts" ({models: [id...]}), "records" ({models: [{id, available_for_user...}]}), or 404
    allowedModels: {
      shape: "records",
      ids: CATALOG.models.map((m) => m.id),
      unavailable: {},
      filteredBy: "credit",
      status: 200,
    },
    usageHistory: { entries: [], periods: [], summary: {} },
    billingSettings: {
      me: { status: 404 },
      legacy: { status: 200, body: { savings_share_customer: 0.6, customer_type: "credit" } },
    },
    accountStatus: { account_age_days: 40, arrears_usd: 0, suspended: false, in_collections: false, bonus_grants: [] },
    plan: { plan_code: "team", plan_name: "Team", employee_count: 3, company_name: "Fjord AS" },
    employees: [{ name: "Kari Nordmann", email: "kari@example.no", role: "Admin", active: true }],
    apiKeysSummary: { status: 200, body: { count: 2 } },
    exchangeRates: {
      rates: [
        { from: "USD", to: "EUR", rate: 0.92 },
        { from: "USD", to: "NOK", rate: 10.87 },
      ],
    },
    formulas: { version: 1, formulas: { "tokens-per-kwh": 1_000_000, "tokens-per-liter-water": 217_000 } },
    designTokens: { version: 1, tokens: { "varn-accent": "#0a7cff", "varn-dark-bg": "#101418" } },
    latestVersion: {
      status: 200,
      body: {
        version: BUILD.version,
        publishedUtc: "2026-01-01T00:00:00Z",
        downloadUrl: `https://${HOSTS.web}/download/vhx`,
      },
    },
    health: { status: 200 },
  };
}

export function webApi(world, routes) {
  const hosts = new Set([HOSTS.web, HOSTS.www]);
  const idempotency = new Map(); // sub + " " + key -> {fingerprint, answer}
  world.catalog = structuredClone(CATALOG);

  const bearer = (entry) => {
    const m = /^Bearer (\S+)$/.exec(entry.header("authorization") ?? "");
    return m ? world.idp.accessTokenHolder(m[1]) : null;
  };
  const unauthorized = () =>
    json(
      401,
      { error: "invalid_token", message: "a live bearer token is required" },
      { "WWW-Authenticate": 'Bearer error="invalid_token"' },
    );

  const record = (entry, account, change) =>
    world.applied.push({
      sub: account.sub,
      method: entry.method,
      path: entry.path,
      body: entry.json,
      idempotencyKey: entry.header("idempotency-key") ?? null,
      at: Date.now(),
      change,
    });

  // An authorized route; writes go through the Idempotency-Key record.
  const authorized = (method, path, fn) =>
    routes.push({
      method,
      hosts,
      path,
      handle(entry, match) {
        const account = bearer(entry);
        if (!account) return unauthorized();
        entry.account = account.sub;
        const key = entry.header("idempotency-key");
        if (method === "GET" || key === undefined) return fn(entry, account, match);
        const slot = account.sub + " " + key;
        const fingerprint = `${entry.method} ${entry.path} ${entry.body}`;
        const first = idempotency.get(slot);
        if (first) {
          if (first.fingerprint !== fingerprint)
            return json(422, {
              error: "idempotency_key_reused",
              message: "this Idempotency-Key was used for another request",
            });
          entry.replayed = true;
          return { ...first.answer, headers: { ...first.answer.headers, "Idempotent-Replayed": "true" } };
        }
        const a = fn(entry, account, match);
        idempotency.set(slot, { fingerprint, answer: a });
        return a;
      },
    });

  const body = (entry) => entry.json;

  authorized("GET", "/api/me", (entry, account) => json(200, meRecord(account)));

  authorized("GET", "/api/account/varn-key", (entry, account) => {
    if (entry.query.app !== "vhx") return json(400, { error: "unknown app" });
    if (entry.query.issue === "true" || !account.varnKey) account.varnKey = "vk-" + randomToken(40);
    return json(200, { varnKey: account.varnKey });
  });

  authorized("PUT", "/api/me/api-settings", (entry, account) => {
    const b = body(entry);
    if (!isObject(b) || (!("apiMode" in b) && !("useProxy" in b)))
      return json(400, { error: "apiMode or useProxy required" });
    if ("apiMode" in b && !API_MODES.includes(b.apiMode))
      return json(400, { error: "apiMode must be varn-credits or own-key" });
    if ("useProxy" in b && typeof b.useProxy !== "boolean") return json(400, { error: "useProxy must be a boolean" });
    const change = {};
    if ("apiMode" in b) change.apiMode = account.apiMode = b.apiMode;
    if ("useProxy" in b) change.useProxy = account.useProxy = b.useProxy;
    record(entry, account, change);
    return json(200, { apiMode: account.apiMode, useProxy: account.useProxy });
  });

  const setting = (path, member, field, allowed) =>
    authorized("PUT", path, (entry, account) => {
      const b = body(entry);
      if (!isObject(b) || !allowed(b[member])) return json(400, { error: `${member} is not valid` });
      account[field] = b[member];
      record(entry, account, { [field]: b[member] });
      return json(200, { [member]: b[member] });
    });
  setting("/api/me/theme", "theme", "preferredTheme", (v) => THEMES.includes(v));
  setting("/api/me/culture", "culture", "preferredCulture", (v) => CULTURES.includes(v));
  setting("/api/me/currency", "currency", "preferredCurrency", (v) => CURRENCIES.includes(v));
  setting("/api/me/autotopup", "enabled", "autoTopup", (v) => typeof v === "boolean");

  // provider keys; the provider id in a path is percent-encoded
  const KEY_PATH = /^\/api\/me\/provider-keys\/([^/]+)$/;
  const TEST_PATH = /^\/api\/me\/provider-keys\/([^/]+)\/test$/;
  const providerOf = (match) => {
    try {
      return decodeURIComponent(match[1]);
    } catch {
      return null;
    }
  };

  authorized("GET", "/api/me/provider-keys", (entry, account) =>
    json(200, { keys: account.providerKeys.map(providerKeyRecord) }),
  );

  authorized("POST", "/api/me/provider-keys", (entry, account) => {
    const b = body(entry);
    if (!isObject(b) || typeof b.provider !== "string" || !b.provider || typeof b.key !== "string" || !b.key)
      return json(400, { error: "provider and key required" });
    if (account.providerKeys.some((k) => k.provider === b.provider))
      return json(409, { error: "a key for this provider exists" });
    const entryKey = providerKeyEntry(b.provider, b.key, true);
    account.providerKeys.push(entryKey);
    record(entry, account, { created: b.provider });
    return json(201, providerKeyRecord(entryKey));
  });

  authorized("PUT", KEY_PATH, (entry, account, match) => {
    const provider = providerOf(match);
    const k = account.providerKeys.find((x) => x.provider === provider);
    if (!k) return json(404, { error: "no key for this provider" });
    const b = body(entry);
    if (!isObject(b) || (!("key" in b) && !("active" in b))) return json(400, { error: "key or active required" });
    if ("key" in b && (typeof b.key !== "string" || !b.key)) return json(400, { error: "key must be text" });
    if ("active" in b && typeof b.active !== "boolean") return json(400, { error: "active must be a boolean" });
    if ("key" in b) k.key = b.key;
    if ("active" in b) k.active = b.active;
    k.updatedAt = new Date().toISOString();
    record(entry, account, { updated: provider });
    return json(200, providerKeyRecord(k));
  });

  authorized("DELETE", KEY_PATH, (entry, account, match) => {
    const provider = providerOf(match);
    const i = account.providerKeys.findIndex((x) => x.provider === provider);
    if (i < 0) return json(404, { error: "no key for this provider" });
    account.providerKeys.splice(i, 1);
    record(entry, account, { deleted: provider });
    return answer(204, "");
  });

  authorized("POST", TEST_PATH, (entry, account, match) => {
    const provider = providerOf(match);
    const k = account.providerKeys.find((x) => x.provider === provider);
    if (!k) return json(404, { error: "no key for this provider" });
    const accepted = world.providers[provider]?.accepts(k.key) ?? false;
    k.lastTestedAt = new Date().toISOString();
    k.lastTestStatus = accepted ? "ok" : "invalid";
    return json(200, {
      ok: accepted,
      status: accepted ? 200 : 401,
      message: accepted ? "Key works" : "The provider refused the key",
      testedAt: k.lastTestedAt,
    });
  });

  // the model catalog: no authorization, revalidated by ETag
  const etag = () => `"catalog-${world.catalog.version}"`;
  routes.push({
    method: "GET",
    hosts,
    path: "/api/catalog/v1/bootstrap",
    handle(entry) {
      if (entry.header("if-none-match") === etag()) return answer(304, "", { ETag: etag() });
      const { version, ...doc } = world.catalog;
      return json(200, { version, ...doc }, { ETag: etag() });
    },
  });
  routes.push({
    method: "GET",
    hosts,
    path: "/api/catalog/v1/version",
    handle: () => json(200, { version: world.catalog.version }),
  });

  // --- reads: models, usage, billing, account, rates, formulas, tokens, version, health -------
  world.reads = defaultReads();
  const reads = world.reads;
  const open = (method, path, handle) => routes.push({ method, hosts, path, handle });
  // a document with a version number answers with its ETag and 304 for a matching If-None-Match
  const versioned = (entry, doc, name) => {
    const tag = `"${name}-${doc.version}"`;
    if (entry.header("if-none-match") === tag) return answer(304, "", { ETag: tag });
    const { version, ...body } = doc;
    return json(200, body, { ETag: tag });
  };

  authorized("GET", "/api/me/allowed-models", (entry, account) => {
    const a = reads.allowedModels;
    if (a.status !== 200) return json(a.status, { error: "not available" });
    const filter = {
      filtered_by: a.filteredBy,
      customer_type: account.customerType === "api" ? "api" : "credit",
      use_proxy: true,
      app: entry.query.app ?? "vhx",
    };
    if (a.shape === "ids") return json(200, { allowedModelIds: a.ids.filter((id) => !a.unavailable[id]), ...filter });
    if (a.shape === "texts") return json(200, { models: a.ids.filter((id) => !a.unavailable[id]), ...filter });
    const models = a.ids.map((id, i) => {
      const m = world.catalog.models.find((x) => x.id === id) ?? { id, provider_id: "varn", display_name: id };
      const p = world.catalog.providers.find((x) => x.id === m.provider_id);
      const reason = a.unavailable[id];
      return {
        id,
        provider_id: m.provider_id,
        provider_name: p?.display_name ?? m.provider_id,
        display_name: m.display_name,
        sort_order: i,
        available_for_user: !reason,
        unavailable_reason: reason ?? null,
      };
    });
    return json(200, { models, ...filter, count: models.length });
  });

  // model preferences per account: {model_id, is_hidden, is_favorite, sort_order, last_used_utc}
  const prefsOf = (account) => (account.modelPreferences ??= []);
  authorized("GET", "/api/me/model-preferences", (entry, account) =>
    json(200, { app: entry.query.app, preferences: prefsOf(account) }),
  );
  authorized("PUT", "/api/me/model-preferences", (entry, account) => {
    const b = body(entry);
    if (!isObject(b) || b.app !== "vhx" || !Array.isArray(b.preferences))
      return json(400, { error: "app and preferences required" });
    const prefs = prefsOf(account);
    for (const p of b.preferences) {
      if (!isObject(p) || typeof p.model_id !== "string" || !p.model_id)
        return json(400, { error: "model_id required" });
      let row = prefs.find((x) => x.model_id === p.model_id);
      if (!row)
        prefs.push(
          (row = { model_id: p.model_id, is_hidden: false, is_favorite: false, sort_order: null, last_used_utc: null }),
        );
      for (const k of ["is_hidden", "is_favorite", "sort_order"]) if (k in p) row[k] = p[k];
    }
    record(entry, account, { preferences: b.preferences.length });
    return json(200, { preferences: prefs });
  });
  authorized("POST", "/api/me/model-preferences/touch", (entry, account) => {
    const b = body(entry);
    if (!isObject(b) || b.app !== "vhx" || typeof b.model_id !== "string")
      return json(400, { error: "app and model_id required" });
    const prefs = prefsOf(account);
    let row = prefs.find((x) => x.model_id === b.model_id);
    if (!row)
      prefs.push(
        (row = { model_id: b.model_id, is_hidden: false, is_favorite: false, sort_order: null, last_used_utc: null }),
      );
    row.last_used_utc = new Date().toISOString();
    return answer(204, "");
  });

  authorized("GET", "/api/usage/history", (entry) => {
    const q = entry.query;
    if (!["day", "month"].includes(q.period) || !q.from || !q.to || !q.tz)
      return json(400, { error: "period, from, to and tz required" });
    // a function answers by the query (e.g. its window)
    return json(200, typeof reads.usageHistory === "function" ? reads.usageHistory(q) : reads.usageHistory);
  });
  const billing = (slot) => () => {
    const b = reads.billingSettings[slot];
    return b.status === 200 ? json(200, b.body) : json(b.status, { error: "not here" });
  };
  authorized("GET", "/api/me/billing-settings", billing("me"));
  authorized("GET", "/api/billing/settings", billing("legacy"));
  authorized("GET", "/api/me/account-status", () => json(200, reads.accountStatus));
  authorized("GET", "/api/me/plan", () => json(200, reads.plan));
  authorized("GET", "/api/me/employees", () => json(200, { employees: reads.employees }));
  authorized("GET", "/api/me/api-keys-summary", () =>
    reads.apiKeysSummary.status === 200
      ? json(200, reads.apiKeysSummary.body)
      : json(reads.apiKeysSummary.status, { error: "no summary" }),
  );

  // open documents: no authorization
  open("GET", "/api/exchange-rates", () => json(200, reads.exchangeRates));
  open("GET", "/api/green-ai/formulas", (entry) => versioned(entry, reads.formulas, "formulas"));
  open("GET", "/api/design-tokens", (entry) =>
    entry.query.app === "vhx" ? versioned(entry, reads.designTokens, "tokens") : json(400, { error: "app" }),
  );
  open("GET", "/api/vhx/latest-version", () =>
    reads.latestVersion.status === 200
      ? json(200, reads.latestVersion.body)
      : json(reads.latestVersion.status, { error: "none" }),
  );
  open("GET", "/api/health", () => json(reads.health.status, { status: reads.health.status < 500 ? "ok" : "down" }));

  economyRoutes(world, { authorized, record, open, reads });
  accountRoutes(world, { authorized, record });
}
