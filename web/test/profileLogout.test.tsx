// The profile's normalisation and time limit, the agent row, the gateway key, the masked
// diagnostic probes, and the logout that always ends at the sign-in route.
import { cleanup, renderHook } from "@testing-library/react";
import { createElement, type ReactNode } from "react";
import { MemoryRouter, useLocation, useNavigationType } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { HttpResult } from "@/lib/bridge";
import { openClient, WEB_BASE, type Client } from "./client";
import { rawDb } from "./helpers";
import { deferred, fakeTimers, json, until } from "./services";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}

let c: Client;
const ME = WEB_BASE + "/api/me";
const VARN_KEY = WEB_BASE + "/api/account/varn-key";
const TOKEN = "at-SECRET-0123456789";
const KEY = "vk-live-9f8e7d6c5b4a";

beforeEach(async () => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  c = openClient();
  c.signIn(TOKEN);
  await c.wired;
});

afterEach(async () => {
  cleanup();
  // no secret reaches a log line
  for (const line of c.log.lines) {
    expect(line).not.toContain(TOKEN);
    expect(line).not.toContain(KEY);
  }
  await c.close();
});

describe("profile", () => {
  const table: { name: string; body: Record<string, unknown>; want: Record<string, unknown>; absent?: string[] }[] = [
    {
      name: "the plain fields",
      body: {
        email: "ola@example.no",
        displayName: "Ola",
        userId: "u-1",
        credits: { balance: 3.5, bonusRemainingUsd: 1, lowBalanceLevel: "warn", usdToNokRate: 10.1 },
      },
      want: {
        email: "ola@example.no",
        name: "Ola",
        userId: "u-1",
        creditBalance: 3.5,
        bonusRemainingUsd: 1,
        totalAvailableUsd: 3.5,
        lowBalanceLevel: "warn",
        usdToNokRate: 10.1,
      },
    },
    {
      name: "credits missing",
      body: { id: "u-2", name: "Kari" },
      want: {
        creditBalance: 0,
        totalAvailableUsd: 0,
        bonusRemainingUsd: 0,
        lowBalanceLevel: null,
        email: "",
        userId: "u-2",
        isAgent: false,
        agentApplicationStatus: "none",
        ownAgentCode: null,
      },
      absent: ["usdToNokRate", "agentId", "agentCode", "memberSince", "hasActiveVarnKey"],
    },
    {
      name: "a rate of 0 and an unknown level",
      body: { credits: { balance: "5", totalAvailableUsd: 8, usdToNokRate: 0, lowBalanceLevel: "low" } },
      want: { creditBalance: 0, totalAvailableUsd: 8, lowBalanceLevel: null },
      absent: ["usdToNokRate"],
    },
    {
      name: "agent fields at the top",
      body: {
        agent_id: "ag-1",
        AgentCode: "KODE1",
        CreatedAt: "2025-01-01",
        isAgent: true,
        ownAgentCode: "MINE",
        agentApplicationStatus: "approved",
        hasActiveVarnKey: false,
      },
      want: {
        agentId: "ag-1",
        agentCode: "KODE1",
        memberSince: "2025-01-01",
        isAgent: true,
        ownAgentCode: "MINE",
        agentApplicationStatus: "approved",
        hasActiveVarnKey: false,
      },
    },
    {
      name: "agent fields from the agent object",
      body: {
        assignedAgent: { id: "ag-2", code: "K2" },
        agentProfile: { agentCode: "ignored" },
        isAgent: "yes",
        agentApplicationStatus: "maybe",
      },
      want: { agentId: "ag-2", agentCode: "K2", isAgent: false, agentApplicationStatus: "none" },
    },
    {
      name: "language and currency",
      body: { preferredCulture: "nb-NO", preferredCurrency: "nok" },
      want: { preferredLanguage: "nb", preferredCurrency: "nok" },
    },
    {
      name: "currency eur",
      body: { preferred_culture: "de-DE", preferredCurrency: "eur" },
      want: { preferredLanguage: null, preferredCurrency: null },
    },
    {
      name: "currency null",
      body: { preferredCulture: "en", preferredCurrency: null },
      want: { preferredLanguage: "en", preferredCurrency: "auto" },
    },
    { name: "currency empty and snake", body: { preferred_currency: "" }, want: { preferredCurrency: "auto" } },
    { name: "currency of another type", body: { preferredCurrency: 1 }, want: { preferredCurrency: null } },
    {
      name: "enterprise discount",
      body: {
        enterprise_discount_pct: 15,
        enterpriseDiscountPct: 0,
        enterprise_discount_reason: "deal",
        enterpriseDiscountSetAt: 5,
        first_purchase_at: "2026-01-01",
      },
      want: {
        enterpriseDiscountPct: 15,
        enterpriseDiscountReason: "deal",
        enterpriseDiscountSetAt: null,
        firstPurchaseAt: "2026-01-01",
      },
    },
  ];
  for (const t of table)
    it("normalisation: " + t.name, async () => {
      c.web.on("GET", ME, json(200, t.body));
      const p = await (await import("@/lib/authService")).fetchProfile();
      expect(p).toMatchObject(t.want);
      for (const field of t.absent ?? []) expect(p).not.toHaveProperty(field);
    });

  it("the request: the bearer, the keys logged, and the agent row written with the code, else the id", async () => {
    const auth = await import("@/lib/authService");
    const { loadSetting } = await import("@/lib/persistence");
    c.web.on("GET", ME, json(200, { agentId: "ag-1", agentCode: "K1" }));
    await auth.fetchProfile();
    expect(c.web.requests("GET", ME)[0].headers).toEqual({
      Authorization: "Bearer " + TOKEN,
      Accept: "application/json",
    });
    expect(c.log.lines).toContain("[auth] fetchProfile /api/me keys: agentId, agentCode");
    expect(await loadSetting("AGENT_ID")).toBe("K1");
    c.web.on("GET", ME, json(200, { agentId: "ag-1" }));
    await auth.fetchProfile();
    expect(await loadSetting("AGENT_ID")).toBe("ag-1");
    c.web.on("GET", ME, json(200, {}));
    await auth.fetchProfile();
    expect(await loadSetting("AGENT_ID")).toBe("");
  });

  it("a profile that takes more than 10 s, a failed status and bad JSON give null", async () => {
    fakeTimers();
    c.signIn(TOKEN);
    const auth = await import("@/lib/authService");
    const held = deferred<HttpResult>();
    c.web.on("GET", ME, () => held.promise);
    let answer: unknown = "pending";
    void auth.fetchProfile().then((p) => (answer = p));
    await until(() => c.web.log.length === 1, "the request");
    await vi.advanceTimersByTimeAsync(9_999);
    expect(answer).toBe("pending");
    await vi.advanceTimersByTimeAsync(1);
    expect(answer).toBeNull();
    expect(c.log.lines).toContain("[auth] fetchProfile failed: fetchProfile timeout");
    vi.useRealTimers();
    c.web.on("GET", ME, json(401, `{"error":"bad token","access_token":"${TOKEN}"}`));
    expect(await auth.fetchProfile()).toBeNull();
    expect(c.log.lines.some((l) => l.startsWith("[auth] fetchProfile /api/me returned 401: "))).toBe(true);
    c.web.on("GET", ME, json(200, "<html>"));
    expect(await auth.fetchProfile()).toBeNull();
    c.bridge.credentials.entries.delete("AUTH_TOKEN");
    expect(await auth.fetchProfile()).toBeNull();
  });
});

describe("gateway key", () => {
  it("200 answers the key; another status, an empty key and no token answer null", async () => {
    const auth = await import("@/lib/authService");
    c.web.on("GET", VARN_KEY, json(200, { varnKey: KEY }));
    expect(await auth.fetchVarnKey()).toBe(KEY);
    expect(new URL(c.web.log[0].url).search).toBe("?app=vhx");
    await auth.fetchVarnKey({ issue: true });
    expect(new URL(c.web.log[1].url).search).toBe("?app=vhx&issue=true");
    c.web.on("GET", VARN_KEY, json(200, { varnKey: "" }));
    expect(await auth.fetchVarnKey()).toBeNull();
    c.web.on("GET", VARN_KEY, json(403, ""));
    expect(await auth.fetchVarnKey()).toBeNull();
    expect(c.log.lines).toContain("[auth] fetchVarnKey returned 403");
    c.bridge.credentials.entries.delete("AUTH_TOKEN");
    expect(await auth.fetchVarnKey()).toBeNull();
    expect(c.log.lines).toContain("[auth] fetchVarnKey: no access token available");
  });
});

describe("masked probes", () => {
  const masks: { name: string; body: string; secrets: string[]; hidden: string[]; kept: string[] }[] = [
    {
      name: "the key member",
      body: JSON.stringify({ varnKey: KEY, ok: true }),
      secrets: [KEY],
      hidden: [KEY],
      kept: ['"ok":true', "varnKey"],
    },
    {
      name: "members named key or token in any case, nested",
      body: JSON.stringify({
        data: { ApiKey: "a-1", refresh_TOKEN: "r-1", items: [{ keyPrefix: "sk-12" }] },
        name: "Ola",
      }),
      secrets: [],
      hidden: ["a-1", "r-1", "sk-12"],
      kept: ["Ola", "ApiKey", "refresh_TOKEN"],
    },
    {
      name: "the value under another name",
      body: JSON.stringify({ note: "your key is " + KEY }),
      secrets: [KEY],
      hidden: [KEY],
      kept: ["your key is"],
    },
    {
      name: "not JSON",
      body: `oops {"varnKey": "${KEY}", "token": 12345, "x": 1`,
      secrets: [],
      hidden: [KEY, "12345"],
      kept: ["oops", '"x": 1'],
    },
    {
      name: "not JSON, the value alone",
      body: "Bearer " + TOKEN + " rejected",
      secrets: [TOKEN],
      hidden: [TOKEN],
      kept: ["rejected"],
    },
  ];
  for (const m of masks)
    it("maskSecrets: " + m.name, async () => {
      const { maskSecrets } = await import("@/lib/authService");
      const out = maskSecrets(m.body, m.secrets);
      for (const h of m.hidden) expect(out).not.toContain(h);
      for (const k of m.kept) expect(out).toContain(k);
    });

  it("the key probe: the length of the key only, the preview masked before the cut", async () => {
    const auth = await import("@/lib/authService");
    // the key stands past the 500th character and again near the start under another name
    const body = JSON.stringify({ echo: KEY.slice(0, 12), pad: "x".repeat(480), varnKey: KEY, access_token: TOKEN });
    c.web.on("GET", VARN_KEY, json(200, body));
    const p = await auth.probeVarnKeyEndpoint();
    expect(p).toMatchObject({
      url: WEB_BASE + "/api/account/varn-key?app=vhx",
      hasToken: true,
      status: 200,
      parsedVarnKeyPrefix: `(${KEY.length} characters)`,
    });
    expect(p.bodyPreview.length).toBeLessThanOrEqual(500);
    expect(JSON.stringify(p)).not.toContain(KEY);
    expect(JSON.stringify(p)).not.toContain(TOKEN);
    c.web.on("GET", VARN_KEY, () => {
      throw "Request failed: connection refused";
    });
    expect(await auth.probeVarnKeyEndpoint()).toMatchObject({
      status: 0,
      bodyPreview: "",
      parsedVarnKeyPrefix: null,
      error: "Request failed: connection refused",
    });
    c.bridge.credentials.entries.delete("AUTH_TOKEN");
    expect(await auth.probeVarnKeyEndpoint()).toMatchObject({ hasToken: false, status: 0, error: "no access token" });
  });

  it("the profile probe: keys, agent fields, masked preview of 800 characters", async () => {
    const auth = await import("@/lib/authService");
    c.web.on("GET", ME, json(200, { agent: { id: "ag-9", code: "K9" }, varnApiKey: KEY, bio: "y".repeat(900) }));
    const p = await auth.probeProfileEndpoint();
    expect(p).toMatchObject({
      status: 200,
      topLevelKeys: ["agent", "varnApiKey", "bio"],
      agentIdFound: "ag-9",
      agentCodeFound: "K9",
    });
    expect(p.bodyPreview).toHaveLength(800);
    expect(p.bodyPreview).not.toContain(KEY);
    c.bridge.credentials.entries.delete("AUTH_TOKEN");
    expect(await auth.probeProfileEndpoint()).toMatchObject({
      hasToken: false,
      status: 0,
      topLevelKeys: [],
      error: "no access token",
    });
  });
});

describe("logout", () => {
  const wrapper = ({ children }: { children: ReactNode }) =>
    createElement(MemoryRouter, { initialEntries: ["/chat", "/settings"] }, children);

  async function signedInState() {
    const { getDb } = await import("@/lib/db");
    await getDb();
    const db = rawDb(c.data.dbPath);
    db.prepare(
      "INSERT OR REPLACE INTO settings (key, value) VALUES ('USER_ID', 'u1'), ('USER_EMAIL', 'ola@example.no')",
    ).run();
    db.close();
    const creds = c.bridge.credentials.entries;
    creds.set("VARN_API_KEY", KEY);
    creds.set("REFRESH_TOKEN", "rt-1");
    creds.set("PROVIDER_API_KEY_OPENAI", "sk-1");
    const { useSettingsStore } = await import("@/store/settingsStore");
    useSettingsStore.setState({
      isConnectedToTolmar: true,
      varnApiKey: KEY,
      userEmail: "ola@example.no",
      userName: "Ola",
      creditBalance: 7,
      enterpriseDiscountPct: 10,
      sessionWarning: true,
      welcomeBackPending: true,
      showLogoutConfirm: true,
      rateLimitInfo: { retryAfterSec: 3, setAt: 1 } as never,
      providerKeys: [{ provider: "openai", key: "sk-1", active: true }],
      theme: "light",
    });
    return useSettingsStore;
  }

  const cleared = {
    isConnectedToTolmar: false,
    varnApiKey: "",
    userEmail: "",
    userName: "",
    creditBalance: 0,
    enterpriseDiscountPct: null,
    enterpriseDiscountReason: null,
    enterpriseDiscountSetAt: null,
    sessionWarning: false,
    welcomeBackPending: false,
    rateLimitInfo: null,
    showLogoutConfirm: false,
    providerKeys: [],
  };

  it("the audit row comes before the tokens go; keys and settings rows stay; the hook lands on /onboarding, replacing", async () => {
    const store = await signedInState();
    const { useChatStore } = await import("@/store/chatStore");
    useChatStore.setState({ activeConversationId: "c1", totalTokensSaved: 42 });
    const auth = await import("@/lib/authService");
    const { result } = renderHook(
      () => ({ logout: auth.usePerformLogout(), location: useLocation(), how: useNavigationType() }),
      { wrapper },
    );
    expect(result.current.location.pathname).toBe("/settings");
    await result.current.logout();
    await until(() => result.current.location.pathname === "/onboarding", "the sign-in route");
    expect(result.current.how).toBe("REPLACE");
    const calls = c.bridge.calls;
    const audit = calls.findIndex(
      (x) => x.cmd === "plugin:sql|execute" && String(x.args.query).includes("INSERT INTO audit_log"),
    );
    const tokenGone = calls.findIndex((x) => x.cmd === "delete_credential" && x.args.key === "AUTH_TOKEN");
    expect(audit).toBeGreaterThanOrEqual(0);
    expect(audit).toBeLessThan(tokenGone);
    expect(store.getState()).toMatchObject({ ...cleared, theme: "light" });
    expect(useChatStore.getState()).toMatchObject({ activeConversationId: null, totalTokensSaved: 0 });
    const creds = c.bridge.credentials.entries;
    for (const gone of ["AUTH_TOKEN", "REFRESH_TOKEN", "VARN_API_KEY"]) expect(creds.has(gone), gone).toBe(false);
    expect(creds.get("PROVIDER_API_KEY_OPENAI")).toBe("sk-1");
    const db = rawDb(c.data.dbPath);
    expect(
      db.prepare("SELECT key, value FROM settings WHERE key IN ('USER_ID', 'USER_EMAIL') ORDER BY key").all(),
    ).toEqual([
      { key: "USER_EMAIL", value: "ola@example.no" },
      { key: "USER_ID", value: "u1" },
    ]);
    expect(db.prepare("SELECT category, action, user_id FROM audit_log").all()).toEqual([
      { category: "auth", action: "auth.logout", user_id: "u1" },
    ]);
    db.close();
  });

  it("every step failing still resets the stores in order and lands on /onboarding", async () => {
    const ran: string[] = [];
    (await import("@/lib/logoutResets")).setLogoutResets([
      () => void ran.push("chat"),
      async () => {
        ran.push("lab");
        throw new Error("lab reset broke");
      },
      () => void ran.push("knowledge"),
    ]);
    const store = await signedInState();
    const auth = await import("@/lib/authService");
    // the database and the credential store both fail from here on
    await c.bridge.program.sql.closeAll();
    c.bridge.credentials.failWhen(() => "the keyring is locked");
    const visited: { to: string; replace?: boolean }[] = [];
    await auth.performLogout((to, o) => visited.push({ to, replace: o?.replace }));
    expect(ran).toEqual(["chat", "lab", "knowledge"]);
    expect(store.getState()).toMatchObject(cleared);
    expect(visited).toEqual([{ to: "/onboarding", replace: true }]);
    expect(c.log.lines).toEqual(
      expect.arrayContaining([
        expect.stringMatching(/^\[auditService\] logAuditEvent failed:/),
        "[performLogout] keychain purge failed: Failed to delete credential: the keyring is locked",
        "[performLogout] store reset failed: lab reset broke",
      ]),
    );
  });

  it("useRequestLogout only opens the confirmation", async () => {
    const store = await signedInState();
    store.setState({ showLogoutConfirm: false });
    const auth = await import("@/lib/authService");
    const { result } = renderHook(() => auth.useRequestLogout(), { wrapper });
    result.current();
    expect(store.getState()).toMatchObject({ showLogoutConfirm: true, isConnectedToTolmar: true });
    expect(c.bridge.credentials.entries.has("AUTH_TOKEN")).toBe(true);
  });
});
