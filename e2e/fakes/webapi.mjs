// The maker's web API: the account record, the account-settings writes, the gateway key, the
// provider keys and the model catalog. Every "/api/me" and "/api/account" route wants a live
// bearer token of the identity provider. A write that carries "Idempotency-Key" is applied once:
// a repeat of the key gets the first answer again.
import { HOSTS, answer, isObject, json, randomToken } from "./http.mjs";
import { meRecord, providerKeyEntry, providerKeyRecord } from "./accounts.mjs";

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
}
