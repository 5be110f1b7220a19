// The account-settings pull and pushes and the provider keys on the web API, with scripted
// answers and the real outbox table: the fields a pull takes, its quiet period, fields that a
// pending write still holds, the push bodies, signed out, key records and the merge.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type TestProgram } from "./bridge";
import { captureConsole, rawDb, tempDataDir } from "./helpers";
import {
  closeServices,
  fakeTimers,
  flush,
  json,
  openServices,
  storeSignIn,
  until,
  type ServiceWindow,
  type Web,
} from "./services";

const ME = "https://tolmar.example/api/me";
const KEYS = "https://tolmar.example/api/me/provider-keys";

let data: ReturnType<typeof tempDataDir>;
let web: Web;
let program: TestProgram;
let w: ServiceWindow;
let log: ReturnType<typeof captureConsole>;

beforeEach(async () => {
  ({ data, web, program, w } = await openServices());
  storeSignIn(program);
  await w.db.getDb();
  // pushes that a pull echoes back
  for (const path of ["api-settings", "theme", "culture", "currency"]) web.on("PUT", `${ME}/${path}`, json(200, "{}"));
  log = captureConsole();
});

afterEach(async () => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  log.restore();
  await closeServices({ program, data });
});

const store = () => w.settings.useSettingsStore;
const state = () => store().getState();
const puts = () =>
  web.log.filter((r) => r.method === "PUT").map((r) => [new URL(r.url).pathname, JSON.parse(r.body as string)]);

describe("the pull", () => {
  type Case = [string, Record<string, unknown>, Record<string, unknown>, Record<string, unknown>];
  const cases: Case[] = [
    ["the API mode, pushed back", {}, { apiMode: "own-key" }, { apiMode: "own-key" }],
    ["an unknown API mode", {}, { apiMode: "free" }, { apiMode: "varn-credits" }],
    ["the proxy switch, pushed back", {}, { useProxy: false }, { useProxy: false }],
    ["a proxy switch that is no boolean", {}, { useProxy: "false" }, { useProxy: true }],
    ["the theme", {}, { preferredTheme: "light" }, { theme: "light" }],
    ["the culture nb-NO", {}, { preferredCulture: "nb-NO" }, { language: "nb" }],
    ["the culture en", { language: "nb" }, { preferredCulture: "en" }, { language: "en" }],
    ["the culture de-DE", { language: "nb" }, { preferredCulture: "de-DE" }, { language: "nb" }],
    ["the currency eur", { currency: "usd" }, { preferredCurrency: "eur" }, { currency: "auto" }],
    ["the currency nok in capitals", {}, { preferredCurrency: "NOK" }, { currency: "nok" }],
    ["no currency", { currency: "usd" }, { preferredCurrency: null }, { currency: "auto" }],
    ["a currency that is no text", { currency: "usd" }, { preferredCurrency: 5 }, { currency: "usd" }],
    [
      "a balance without totals",
      {},
      { credits: { balance: 12 } },
      { creditBalance: 12, totalAvailableUsd: 12, bonusRemainingUsd: 0 },
    ],
    [
      "credits with bonus, total and rate",
      {},
      { credits: { balance: 1, bonusRemainingUsd: 2, totalAvailableUsd: 3, usdToNokRate: 10.5 } },
      { creditBalance: 1, bonusRemainingUsd: 2, totalAvailableUsd: 3, usdToNokRate: 10.5 },
    ],
    [
      "the agent status",
      {},
      { isAgent: true, ownAgentCode: "AG-1", agentApplicationStatus: "approved" },
      { isAgent: true, ownAgentCode: "AG-1", agentApplicationStatus: "approved" },
    ],
    [
      "an agent flag that is not exactly true",
      { isAgent: true },
      { isAgent: "true", agentApplicationStatus: "odd" },
      { isAgent: false, agentApplicationStatus: "none" },
    ],
    [
      "the enterprise discount in snake case",
      {},
      { enterprise_discount_pct: 12.5, enterprise_discount_reason: "volume", enterprise_discount_set_at: "2026-01-01" },
      { enterpriseDiscountPct: 12.5, enterpriseDiscountReason: "volume", enterpriseDiscountSetAt: "2026-01-01" },
    ],
    ["a discount of 0", { enterpriseDiscountPct: 5 }, { enterpriseDiscountPct: 0 }, { enterpriseDiscountPct: null }],
    ["e-mail and name", {}, { email: "ola@example.no", name: "Ola" }, { userEmail: "ola@example.no", userName: "Ola" }],
    [
      "empty e-mail and name",
      { userEmail: "kept", userName: "kept" },
      { email: "", name: 3 },
      { userEmail: "kept", userName: "kept" },
    ],
  ];

  it.each(cases)("%s", async (_label, before, me, after) => {
    store().setState(before);
    web.on("GET", ME, json(200, me));
    await w.sync.bootstrapApiSettings(true);
    await flush();
    expect(state()).toMatchObject(after);
    expect(web.requests("GET", ME)[0].headers).toEqual({ Authorization: "Bearer at-1", Accept: "application/json" });
    // only a changed API mode or proxy switch is written back, with the one field
    const echo =
      "apiMode" in me && after.apiMode === me.apiMode
        ? [["/api/me/api-settings", { apiMode: me.apiMode }]]
        : "useProxy" in me && after.useProxy === me.useProxy
          ? [["/api/me/api-settings", { useProxy: me.useProxy }]]
          : [];
    if (echo.length) await until(() => puts().length > 0, "the echo");
    else await flush(20);
    expect(puts()).toEqual(echo);
  });

  it("pulls at most every 30 s on focus; forced pulls run; only an answered pull starts the quiet period", async () => {
    fakeTimers();
    const stop = w.sync.installApiSettingsFocusSync();
    const gets = () => web.requests("GET", ME).length;
    web.on("GET", ME, () => {
      throw "Request failed: offline";
    });
    window.dispatchEvent(new Event("focus"));
    await until(() => gets() === 1, "the first pull");
    await flush();
    expect(log.lines).toEqual(["[apiSettingsSync] /api/me network error: Request failed: offline"]);
    web.on("GET", ME, json(500, "down"));
    window.dispatchEvent(new Event("focus"));
    await until(() => gets() === 2, "a pull after a failed one");
    await flush();
    expect(log.lines.at(-1)).toBe("[apiSettingsSync] /api/me returned 500");
    vi.advanceTimersByTime(10_000);
    window.dispatchEvent(new Event("focus"));
    await flush();
    expect(gets()).toBe(2);
    web.on("GET", ME, json(200, { preferredTheme: "light" }));
    await w.sync.bootstrapApiSettings(true);
    expect(gets()).toBe(3);
    vi.advanceTimersByTime(29_000);
    await w.sync.bootstrapApiSettings();
    expect(gets()).toBe(3);
    vi.advanceTimersByTime(1_000);
    await w.sync.bootstrapApiSettings();
    expect(gets()).toBe(4);
    stop();
    vi.advanceTimersByTime(60_000);
    window.dispatchEvent(new Event("focus"));
    await flush();
    expect(gets()).toBe(4);
  });

  it("skips the fields that a pending write of this account still holds", async () => {
    store().setState({ apiMode: "own-key", theme: "light", currency: "usd" });
    const db = rawDb(data.dbPath);
    const insert = db.prepare(
      `INSERT INTO outbox (id, endpoint, method, body, headers, created_at, attempts, next_retry_at, kind, dedupe_key, user_id)
       VALUES (?, '/x', 'PUT', ?, '{}', '2026-01-01T00:00:00.000Z', ?, '2999-01-01T00:00:00.000Z', ?, ?, ?)`,
    );
    insert.run("a", '{"apiMode":"own-key"}', 0, "api-settings", "api-settings", "sub-1");
    insert.run("b", '{"theme":"light"}', 2, "theme", "theme", null);
    insert.run("c", '{"currency":"USD"}', 6, "currency", "currency", "sub-1"); // given up: holds nothing
    insert.run("d", '{"culture":"en-US"}', 0, "language", "language", "other"); // another account's
    db.close();
    web.on(
      "GET",
      ME,
      json(200, {
        apiMode: "varn-credits",
        useProxy: false,
        preferredTheme: "dark",
        preferredCurrency: "NOK",
        preferredCulture: "nb-NO",
      }),
    );
    await w.sync.bootstrapApiSettings(true);
    await flush();
    expect(state()).toMatchObject({
      apiMode: "own-key",
      useProxy: false,
      theme: "light",
      currency: "nok",
      language: "nb",
    });
  });

  it("signed out: nothing is pulled, pushed or queued", async () => {
    program.credentials.entries.clear();
    await w.sync.bootstrapApiSettings(true);
    await w.sync.pushTheme("light");
    state().setApiMode("own-key");
    await flush(10);
    expect(web.log).toEqual([]);
    const db = rawDb(data.dbPath);
    expect(db.prepare("SELECT COUNT(*) AS n FROM outbox").get()).toEqual({ n: 0 });
    db.close();
  });
});

describe("the pushes", () => {
  it.each([
    ["theme", () => w.sync.pushTheme("light"), "/api/me/theme", { theme: "light" }, "theme"],
    ["language nb", () => w.sync.pushLanguage("nb"), "/api/me/culture", { culture: "nb-NO" }, "language"],
    ["language en", () => w.sync.pushLanguage("en"), "/api/me/culture", { culture: "en-US" }, "language"],
    ["language of another code", () => w.sync.pushLanguage("de"), "/api/me/culture", { culture: "en-US" }, "language"],
    ["currency auto", () => w.sync.pushCurrency("auto"), "/api/me/currency", { currency: "AUTO" }, "currency"],
    ["currency usd", () => w.sync.pushCurrency("usd"), "/api/me/currency", { currency: "USD" }, "currency"],
    ["currency nok", () => w.sync.pushCurrency("nok"), "/api/me/currency", { currency: "NOK" }, "currency"],
    [
      "the API mode",
      () => w.sync.pushApiSettings({ apiMode: "own-key" }),
      "/api/me/api-settings",
      { apiMode: "own-key" },
      "api-settings",
    ],
  ])("%s", async (_label, push, path, body, kind) => {
    web.on("PUT", "https://tolmar.example" + path, json(503, "busy"));
    await push();
    expect(puts()).toEqual([[path, body]]);
    const db = rawDb(data.dbPath);
    expect(db.prepare("SELECT endpoint, method, kind, dedupe_key, body FROM outbox").all()).toEqual([
      { endpoint: path, method: "PUT", kind, dedupe_key: kind, body: JSON.stringify(body) },
    ]);
    db.close();
  });

  it("the API-mode and proxy setters push only the field they change", async () => {
    state().setApiMode("own-key");
    await until(() => puts().length === 1, "the first push");
    state().setUseProxy(false);
    await until(() => puts().length === 2, "the second push");
    expect(puts()).toEqual([
      ["/api/me/api-settings", { apiMode: "own-key" }],
      ["/api/me/api-settings", { useProxy: false }],
    ]);
  });
});

describe("provider keys on the web API", () => {
  it("reads records in either member case and converts the balance", async () => {
    web.on(
      "GET",
      KEYS,
      json(200, {
        Keys: [
          {
            Provider: "openai",
            KeyPrefix: "sk-ab…",
            Active: true,
            LastTestedAt: "t1",
            BalanceUsd: "1.5",
            CreatedAt: "c",
          },
          { provider: "anthropic", keyPrefix: "sk-ant…", active: "yes", balanceUsd: null, lastTestStatus: "ok" },
        ],
      }),
    );
    expect(await w.providerKeys.listRemoteProviderKeys()).toEqual([
      {
        provider: "openai",
        keyPrefix: "sk-ab…",
        active: true,
        lastTestedAt: "t1",
        lastTestStatus: null,
        balanceUsd: 1.5,
        balanceCheckedAt: null,
        balanceStatus: null,
        createdAt: "c",
        updatedAt: "",
      },
      {
        provider: "anthropic",
        keyPrefix: "sk-ant…",
        active: false,
        lastTestedAt: null,
        lastTestStatus: "ok",
        balanceUsd: null,
        balanceCheckedAt: null,
        balanceStatus: null,
        createdAt: "",
        updatedAt: "",
      },
    ]);
    expect(web.log[0].headers).toEqual({ Authorization: "Bearer at-1", Accept: "application/json" });
    expect(web.log[0].body).toBeNull();
  });

  it.each([
    ["a 404", json(404, "{}")],
    ["a 500", json(500, "{}")],
    ["a body that is not JSON", json(200, "<html>")],
    ["a failed request", null],
  ])("%s gives no list", async (_label, answer) => {
    web.on("GET", KEYS, () => {
      if (answer === null) throw "Request failed: offline";
      return answer;
    });
    expect(await w.providerKeys.listRemoteProviderKeys()).toBeNull();
  });

  it("paths carry the provider percent-encoded; the test reads any answer", async () => {
    web.on("DELETE", KEYS + "/a%2Fb", json(204, ""));
    web.on("PUT", KEYS + "/a%2Fb", json(200, { provider: "a/b", active: false }));
    web.on("POST", KEYS + "/a%2Fb/test", json(502, "<html>bad gateway</html>"));
    web.on("POST", KEYS + "/openai/test", json(200, { ok: true, status: "200", message: "fine", testedAt: "t" }));
    expect(await w.providerKeys.deleteRemoteProviderKey("a/b")).toBe(true);
    expect((await w.providerKeys.updateRemoteProviderKey("a/b", { active: false }))?.active).toBe(false);
    expect(web.log[1]).toMatchObject({ method: "PUT", body: '{"active":false}' });
    expect(web.log[1].headers["Content-Type"]).toBe("application/json");
    expect(await w.providerKeys.testRemoteProviderKey("a/b")).toEqual({
      ok: false,
      status: 502,
      message: "HTTP 502",
      testedAt: expect.any(String),
    });
    expect(web.log[2].body).toBe("{}");
    expect(await w.providerKeys.testRemoteProviderKey("openai")).toEqual({
      ok: true,
      status: 200,
      message: "fine",
      testedAt: "t",
    });
  });

  it("without a token every function answers nothing and sends nothing", async () => {
    program.credentials.entries.delete("AUTH_TOKEN");
    expect(await w.providerKeys.listRemoteProviderKeys()).toBeNull();
    expect(await w.providerKeys.createRemoteProviderKey("openai", "sk-1")).toBeNull();
    expect(await w.providerKeys.deleteRemoteProviderKey("openai")).toBe(false);
    expect(await w.providerKeys.testRemoteProviderKey("openai")).toBeNull();
    expect(await w.providerKeys.syncProviderKeysFromKQ1()).toBe(false);
    expect(web.log).toEqual([]);
  });

  it("the merge: remote keys first with the local key, then local keys the web API lacks, uploaded", async () => {
    store().setState({
      providerKeys: [
        { provider: "openai", key: "sk-open-1", active: false },
        { provider: "anthropic", key: "sk-ant-12345", active: true },
        { provider: "google", key: "", active: true },
        { provider: "mistral", key: "ms-1234567890", active: true },
      ],
    });
    web.on(
      "GET",
      KEYS,
      json(200, {
        keys: [{ provider: "openai", keyPrefix: "sk-op…", active: true, lastTestedAt: "t", lastTestStatus: "ok" }],
      }),
    );
    web.on("POST", KEYS, (req) => {
      const { provider } = JSON.parse(req.body as string);
      return provider === "anthropic"
        ? json(201, { provider, keyPrefix: "sk-ant…", lastTestStatus: "untested" })
        : json(500, "no");
    });
    expect(await w.providerKeys.syncProviderKeysFromKQ1()).toBe(true);
    expect(state().providerKeys).toEqual([
      {
        provider: "openai",
        key: "sk-open-1",
        active: true,
        keyPrefix: "sk-op…",
        lastTestedAt: "t",
        lastTestStatus: "ok",
        syncedFromRemote: true,
      },
      {
        provider: "anthropic",
        key: "sk-ant-12345",
        active: true,
        keyPrefix: "sk-ant…",
        lastTestedAt: null,
        lastTestStatus: "untested",
        syncedFromRemote: true,
      },
      {
        provider: "mistral",
        key: "ms-1234567890",
        active: true,
        keyPrefix: "ms-12345…",
        lastTestedAt: null,
        lastTestStatus: null,
        syncedFromRemote: false,
      },
    ]);
    expect(web.requests("POST", KEYS).map((r) => JSON.parse(r.body as string))).toEqual([
      { provider: "anthropic", key: "sk-ant-12345" },
      { provider: "mistral", key: "ms-1234567890" },
    ]);
  });

  it("a key stored for another account is neither reused nor uploaded", async () => {
    store().setState({
      providerKeys: [
        { provider: "openai", key: "sk-theirs", active: true, subject: "other" },
        { provider: "mistral", key: "ms-theirs", active: true, subject: "other" },
        { provider: "anthropic", key: "sk-ant-mine", active: true, subject: "sub-1" },
      ],
    });
    web.on("GET", KEYS, json(200, { keys: [{ provider: "openai", active: true }] }));
    web.on("POST", KEYS, json(201, { keyPrefix: "sk-ant…" }));
    expect(await w.providerKeys.syncProviderKeysFromKQ1()).toBe(true);
    expect(state().providerKeys.map((e) => [e.provider, e.key])).toEqual([
      ["openai", ""],
      ["anthropic", "sk-ant-mine"],
    ]);
    expect(web.requests("POST", KEYS).map((r) => JSON.parse(r.body as string).provider)).toEqual(["anthropic"]);
  });

  it("a failed list read changes nothing", async () => {
    const before = [{ provider: "openai", key: "sk-1", active: true }];
    store().setState({ providerKeys: before });
    web.on("GET", KEYS, json(503, ""));
    expect(await w.providerKeys.syncProviderKeysFromKQ1()).toBe(false);
    expect(state().providerKeys).toBe(before);
  });

  it("the actions mirror each change and the credential records the account", async () => {
    web.on("POST", KEYS, json(409, "exists"));
    web.on("PUT", KEYS + "/openai", json(200, { provider: "openai" }));
    web.on("DELETE", KEYS + "/openai", json(204, ""));
    state().addProviderKey("openai", "sk-new-1");
    await until(() => web.log.length === 2, "create, then update");
    expect(web.log.map((r) => [r.method, new URL(r.url).pathname, r.body])).toEqual([
      ["POST", "/api/me/provider-keys", '{"provider":"openai","key":"sk-new-1"}'],
      ["PUT", "/api/me/provider-keys/openai", '{"key":"sk-new-1","active":true}'],
    ]);
    await until(() => program.credentials.entries.has("PROVIDER_API_KEY_OPENAI"), "the credential");
    expect(program.credentials.entries.get("PROVIDER_API_KEY_OPENAI")).toBe('{"k":"sk-new-1","a":true,"u":"sub-1"}');
    state().toggleProviderKeyActive("openai");
    await until(() => web.log.length === 3, "the active flag");
    expect(web.log[2].body).toBe('{"active":false}');
    state().updateProviderKey("openai", "sk-new-2");
    await until(() => web.log.length === 4, "the new key");
    expect(web.log[3].body).toBe('{"key":"sk-new-2"}');
    state().removeProviderKey("openai");
    await until(() => web.log.length === 5, "the delete");
    expect(web.log[4].method).toBe("DELETE");

    // the subject comes back with the key after a restart
    program.credentials.entries.set("PROVIDER_API_KEY_ANTHROPIC", '{"k":"sk-ant-1","a":true,"u":"other"}');
    await w.secrets.hydrateSecretsFromKeychain();
    expect(state().providerKeys).toEqual([{ provider: "anthropic", key: "sk-ant-1", active: true, subject: "other" }]);
  });
});
