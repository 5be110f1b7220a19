// The usage history and its fallbacks, the billing settings with their cache and shared fetch,
// the account status and its grants, the totals' date windows, the key count and the environment.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openClient, WEB_BASE, type Client } from "./client";
import { act, cleanup, renderHook } from "@testing-library/react";
import { deferred, fakeTimers, flush, json, until } from "./services";
import type { HttpResult } from "@/lib/bridge";

let c: Client;
const savedTz = process.env.TZ;

beforeEach(() => {
  c = openClient();
  c.signIn();
});

afterEach(async () => {
  cleanup();
  process.env.TZ = savedTz;
  await c.close();
});

const HISTORY = WEB_BASE + "/api/usage/history";

async function history(body: unknown) {
  c.web.on("GET", HISTORY, json(200, body));
  return (await import("@/lib/analyticsService")).getBillingHistory("2026-01-01", "2026-01-31");
}

describe("usage history", () => {
  it("the request: period, dates, limit and the resolved zone, with the bearer", async () => {
    process.env.TZ = "Europe/Oslo";
    c.web.on("GET", HISTORY, json(200, { entries: [] }));
    await (await import("@/lib/analyticsService")).getBillingHistory("2026-01-01", "2026-01-31", 500, "month");
    const req = c.web.requests("GET", HISTORY)[0];
    expect(new URL(req.url).search).toBe("?period=month&from=2026-01-01&to=2026-01-31&limit=500&tz=Europe%2FOslo");
    expect(req.headers).toMatchObject({ Authorization: "Bearer at-1", Accept: "application/json" });
  });

  it("entries in snake and camel case; non-finite and missing numbers are 0", async () => {
    const h = await history({
      entries: [
        {
          timestamp: "t1",
          provider: "openai",
          model: "gpt",
          tokens_input_sent: 10,
          tokens_output: 5,
          tokens_input_saved: 3,
          customer_charge_usd: 0.5,
          gross_savings_usd: 1.5,
          customer_savings_usd: 0.9,
          tolmar_profit_usd: 0.6,
          balance_after_usd: 9,
        },
        { ts: "t2", inputTokens: 7, outputTokens: "8", tokensSaved: Infinity, customer_charge_usd: null },
        "not a record",
      ],
      summary: { total_spent_usd: 2, totalSavingsUsd: 6, total_requests: 0 },
    });
    expect(h?.entries).toHaveLength(2);
    expect(h?.entries[1]).toEqual({
      timestamp: "t2",
      provider: "",
      model: "",
      tokens_input_sent: 7,
      tokens_output: 0,
      tokens_input_saved: 0,
      customer_charge_usd: 0,
      gross_savings_usd: 0,
      customer_savings_usd: 0,
      tolmar_profit_usd: 0,
      balance_after_usd: 0,
    });
    expect(h?.summary).toMatchObject({
      totalSpentUsd: 2,
      totalSavingsUsd: 6,
      totalRequests: 2,
      totalTokensUsed: 22,
      totalSavingsPct: 75,
    });
    expect(h?.periods).toBeUndefined();
  });

  const fallbacks: { name: string; body: unknown; want: Record<string, unknown> }[] = [
    {
      name: "neither entries nor periods: zero totals",
      body: { summary: { total_spent_usd: 5 } },
      want: { totalSpentUsd: 0, totalSavingsUsd: 0, totalRequests: 0, totalTokensUsed: 0 },
    },
    {
      name: "money from the periods",
      body: {
        periods: [
          {
            date: "2026-01-01",
            customer_charge_usd: 1,
            gross_savings_usd: 2,
            customer_savings_usd: 1.25,
            tolmar_profit_usd: 0.75,
            request_count: 4,
          },
          {
            period_start: "2026-01-02",
            customer_charge_usd: 1,
            gross_savings_usd: 1,
            customer_savings_usd: 0.5,
            tolmar_profit_usd: 0.25,
            request_count: 3,
          },
        ],
        summary: { total_requests: 99 },
      },
      want: {
        totalSpentUsd: 2,
        totalSavingsUsd: 3,
        totalCustomerSavingsUsd: 1.75,
        totalTolmarProfitUsd: 1,
        totalRequests: 7,
        totalSavingsPct: 60,
      },
    },
    {
      name: "money from the entries; the request count is their number",
      body: {
        entries: [
          {
            customer_charge_usd: 1,
            gross_savings_usd: 1,
            customer_savings_usd: 0.5,
            tolmar_profit_usd: 0.5,
            tokens_input_saved: 10,
            tokens_input_sent: 100,
            tokens_output: 20,
          },
          { customer_charge_usd: 2, gross_savings_usd: 4, tokens_input_saved: 5 },
        ],
        summary: { total_requests: 50 },
      },
      want: {
        totalSpentUsd: 3,
        totalSavingsUsd: 5,
        totalTokensSaved: 15,
        totalRequests: 2,
        totalTokensUsed: 120,
        totalSavingsPct: 63,
      },
    },
    {
      name: "money totals without a request count and three entries",
      body: { entries: [{}, {}, {}], summary: { total_spent_usd: 1, total_savings_usd: 3 } },
      want: { totalRequests: 3, totalSavingsPct: 75 },
    },
    {
      name: "a half rounds up; the server's percentage wins; nothing spent or saved is 0",
      body: { entries: [{}], summary: { total_spent_usd: 7, total_savings_usd: 1 } },
      want: { totalSavingsPct: 13 },
    },
    {
      name: "the server's percentage",
      body: { entries: [{}], summary: { total_spent_usd: 7, total_savings_usd: 1, total_savings_pct: 40 } },
      want: { totalSavingsPct: 40 },
    },
    { name: "nothing spent or saved", body: { entries: [{}] }, want: { totalSavingsPct: 0 } },
    {
      name: "environmental totals and the integrity block only with their types",
      body: {
        entries: [{}],
        summary: {
          total_energy_kwh: 1.5,
          totalCo2Kg: 0.2,
          total_water_liters: "3",
          _integrity: { sum_drift_usd: 0.01, sum_ok: true, tokens_ok: "yes" },
        },
      },
      want: { totalEnergyKwh: 1.5, totalCo2Kg: 0.2, integrity: { sum_drift_usd: 0.01, sum_ok: true } },
    },
  ];
  for (const f of fallbacks)
    it(f.name, async () => {
      const h = await history(f.body);
      expect(h?.summary).toMatchObject(f.want);
      if (f.name.startsWith("environmental")) expect(h?.summary.totalWaterLiters).toBeUndefined();
    });

  it("failures give null", async () => {
    const svc = await import("@/lib/analyticsService");
    for (const answer of [json(500, "x"), json(200, ""), json(200, "<html>"), json(200, "[1]")]) {
      c.web.on("GET", HISTORY, answer);
      expect(await svc.getBillingHistory("a", "b")).toBeNull();
    }
    c.bridge.credentials.entries.delete("AUTH_TOKEN");
    expect(await svc.getBillingHistory("a", "b")).toBeNull();
  });
});

describe("billing settings", () => {
  const ME = WEB_BASE + "/api/me/billing-settings";
  const OLD = WEB_BASE + "/api/billing/settings";

  it("a partial answer keeps every other default; PascalCase keys count; null thresholds stay null", async () => {
    c.web.on(
      "GET",
      ME,
      json(200, {
        savings_share_customer: 0.7,
        MinCreditPurchaseUsd: 10,
        tolmar_margin_pct: "5",
        balance_warn_threshold_usd: 2,
      }),
    );
    const bs = await import("@/lib/billingSettings");
    const s = await bs.getBillingSettings();
    expect({ ...s, fetchedAt: 0 }).toEqual({
      ...bs.defaultBillingSettings,
      savingsShareCustomer: 0.7,
      minCreditPurchaseUsd: 10,
      lowBalanceWarnUsd: 2,
    });
    expect(s.fetchedAt).toBeGreaterThan(0);
    expect(bs.getCachedBillingSettings()).toBe(s);
  });

  it("404 at the first URL and 200 at the second is used", async () => {
    c.web.on("GET", ME, json(404, ""));
    c.web.on("GET", OLD, json(200, { customer_type: "api" }));
    const bs = await import("@/lib/billingSettings");
    expect((await bs.getBillingSettings()).customerType).toBe("api");
  });

  it("two callers share one request; the answer lasts an hour; force and invalidate", async () => {
    fakeTimers();
    c.signIn();
    const held = deferred<HttpResult>();
    c.web.on("GET", ME, () => held.promise);
    const bs = await import("@/lib/billingSettings");
    const a = bs.getBillingSettings();
    const b = bs.getBillingSettings();
    await until(() => c.web.requests("GET", ME).length === 1, "the request");
    held.resolve(json(200, { savings_share_tolmar: 0.3 }));
    expect((await a).savingsShareTolmar).toBe(0.3);
    expect(await b).toBe(await a);
    c.web.on("GET", ME, json(200, { savings_share_tolmar: 0.2 }));
    vi.setSystemTime(Date.now() + 3_599_000);
    expect((await bs.getBillingSettings()).savingsShareTolmar).toBe(0.3);
    vi.setSystemTime(Date.now() + 2_000);
    c.signIn(); // a token that is still live an hour on
    expect((await bs.getBillingSettings()).savingsShareTolmar).toBe(0.2);
    c.web.on("GET", ME, json(200, { savings_share_tolmar: 0.1 }));
    expect((await bs.getBillingSettings(true)).savingsShareTolmar).toBe(0.1);
    bs.invalidateBillingSettings();
    expect(bs.getCachedBillingSettings().savingsShareTolmar).toBe(0.4);
    expect(c.web.requests("GET", ME)).toHaveLength(3);
  });

  it("defaults for every failure, never cached", async () => {
    c.web.on("GET", ME, json(500, ""));
    c.web.on("GET", OLD, json(200, "not json"));
    const bs = await import("@/lib/billingSettings");
    expect(await bs.getBillingSettings()).toEqual(bs.defaultBillingSettings);
    await bs.getBillingSettings();
    expect(c.web.requests("GET", ME)).toHaveLength(2);
    c.bridge.credentials.entries.delete("AUTH_TOKEN");
    expect(await bs.getBillingSettings()).toEqual(bs.defaultBillingSettings);
  });

  it("pickCustomerType", async () => {
    const { pickCustomerType } = await import("@/lib/billingSettings");
    expect(pickCustomerType({ customer_type: "api" }, "credit")).toBe("api");
    expect(pickCustomerType({ CustomerType: "credit" }, "api")).toBe("credit");
    expect(pickCustomerType({ customer_type: "" }, "credit")).toBe("credit");
    expect(c.log.lines).toEqual([]);
    expect(pickCustomerType({ customer_type: "enterprise" }, "credit")).toBe("credit");
    expect(c.log.lines).toEqual([
      '[billingSettings] pickCustomerType: unknown customer_type "enterprise", falling back to "credit"',
    ]);
  });
});

describe("account status", () => {
  const STATUS = WEB_BASE + "/api/me/account-status";

  it("fields in both cases, grants from both lists", async () => {
    c.web.on(
      "GET",
      STATUS,
      json(200, {
        AccountAgeDays: 12,
        arrears_usd: 3.5,
        Suspended: true,
        bonus_grants: [
          { bonus_type: "API", granted_usd: 10, consumed_usd: 4 },
          { bonus_type: "promo", granted_usd: 5 },
        ],
        BonusGrants: [
          { BonusType: "credit", GrantedUsd: 1, ConsumedUsd: 1, RemainingUsd: 0 },
          { bonus_type: "credit", granted_usd: 2, remaining_usd: 2, fully_consumed: true },
        ],
      }),
    );
    const s = await (await import("@/lib/accountStatus")).fetchAccountStatus();
    expect(s).toMatchObject({ accountAgeDays: 12, arrearsUsd: 3.5, suspended: true, inCollections: false });
    expect(s?.bonusGrants).toEqual([
      { bonusType: "api", grantedUsd: 10, consumedUsd: 4, remainingUsd: 6, fullyConsumed: false },
      { bonusType: "credit", grantedUsd: 1, consumedUsd: 1, remainingUsd: 0, fullyConsumed: true },
      { bonusType: "credit", grantedUsd: 2, consumedUsd: 0, remainingUsd: 2, fullyConsumed: true },
    ]);
  });

  it("the hooks: null (or the cached settings) first, one fetch per mount, an answer after unmount dropped", async () => {
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    const held = deferred<HttpResult>();
    c.web.on("GET", STATUS, () => held.promise);
    c.web.on("GET", WEB_BASE + "/api/me/billing-settings", json(200, { min_credit_purchase_usd: 20 }));
    const { useAccountStatus } = await import("@/lib/accountStatus");
    const { useBillingSettings } = await import("@/lib/billingSettings");
    const status = renderHook(() => useAccountStatus());
    const settings = renderHook(() => useBillingSettings());
    expect(status.result.current).toBeNull();
    expect(settings.result.current.minCreditPurchaseUsd).toBe(5);
    await until(() => settings.result.current.minCreditPurchaseUsd === 20, "the settings");
    status.rerender();
    expect(c.web.requests("GET", STATUS)).toHaveLength(1);
    const early = status.result;
    status.unmount();
    await act(async () => {
      held.resolve(json(200, { account_age_days: 3 }));
      await flush();
    });
    expect(early.current).toBeNull();
    c.web.on("GET", STATUS, json(200, { account_age_days: 9 }));
    const again = renderHook(() => useAccountStatus());
    await until(() => again.result.current?.accountAgeDays === 9, "the new mount's status");
  });

  it("null for a non-number age, other statuses and no token", async () => {
    const svc = await import("@/lib/accountStatus");
    for (const answer of [json(200, { account_age_days: "old" }), json(404, ""), json(302, ""), json(200, "x")]) {
      c.web.on("GET", STATUS, answer);
      expect(await svc.fetchAccountStatus()).toBeNull();
    }
    c.web.on("GET", STATUS, json(201, {}));
    expect((await svc.fetchAccountStatus())?.accountAgeDays).toBe(0);
  });
});

describe("totals", () => {
  // near midnight the local day and the UTC day differ: east of UTC ahead, west behind
  const zones: { tz: string; now: string; today: string; monthStart: string; monthAgo: string; yearAgo: string }[] = [
    {
      tz: "Pacific/Auckland",
      now: "2026-02-28T11:30:00Z",
      today: "2026-03-01",
      monthStart: "2026-03-01",
      monthAgo: "2026-01-29",
      yearAgo: "2025-02-28",
    },
    {
      tz: "America/Los_Angeles",
      now: "2026-03-01T06:30:00Z",
      today: "2026-02-28",
      monthStart: "2026-02-01",
      monthAgo: "2026-01-30",
      yearAgo: "2025-03-01",
    },
    {
      tz: "UTC",
      now: "2026-03-01T00:00:00Z",
      today: "2026-03-01",
      monthStart: "2026-03-01",
      monthAgo: "2026-01-30",
      yearAgo: "2025-03-01",
    },
  ];
  for (const z of zones)
    it("the four windows in " + z.tz, async () => {
      process.env.TZ = z.tz;
      fakeTimers();
      vi.setSystemTime(new Date(z.now));
      c.signIn();
      c.web.on("GET", HISTORY, (req) => {
        const q = new URL(req.url).searchParams;
        if (q.get("period") === "month")
          return json(200, {
            entries: [{}],
            summary: { total_spent_usd: 4, total_savings_usd: 4, total_tokens_used: 1000 },
          });
        if (q.get("limit") === "100") return json(500, "");
        if (q.get("from") === z.monthStart)
          return json(200, {
            entries: Array.from({ length: 12 }, (_, i) => ({ ts: "e" + i, customer_charge_usd: 1 })),
          });
        return json(200, {
          periods: [{ date: "d1", customer_charge_usd: 1, tokens_used: 10, customer_savings_usd: 2, request_count: 3 }],
        });
      });
      const t = await (await import("@/lib/analyticsService")).getBillingTotals();
      const windows = c.web
        .requests("GET", HISTORY)
        .map((r) => new URL(r.url).searchParams)
        .map((q) => [q.get("from"), q.get("to"), q.get("limit"), q.get("period"), q.get("tz")]);
      expect(windows).toEqual([
        [z.today, z.today, "100", "day", z.tz],
        [z.monthStart, z.today, "500", "day", z.tz],
        [z.yearAgo, z.today, "500", "month", z.tz],
        [z.monthAgo, z.today, "500", "day", z.tz],
      ]);
      expect(t.today).toEqual({
        customerSavingsUsd: 0,
        grossSavingsUsd: 0,
        customerChargeUsd: 0,
        tokensUsed: 0,
        tokensSaved: 0,
        requestCount: 0,
        savingsPct: 0,
      });
      expect(t.total).toMatchObject({
        customerChargeUsd: 4,
        grossSavingsUsd: 4,
        tokensUsed: 1000,
        requestCount: 1,
        savingsPct: 50,
      });
      expect(t.recentEntries.map((e) => e.timestamp)).toEqual([
        "e0",
        "e1",
        "e2",
        "e3",
        "e4",
        "e5",
        "e6",
        "e7",
        "e8",
        "e9",
      ]);
      expect(t.daily30).toEqual([
        { date: "d1", customerChargeUsd: 1, tokensUsed: 10, customerSavingsUsd: 2, requestCount: 3 },
      ]);
    });
});

describe("dashboard", () => {
  it("the key count: the summary first, else the provider keys plus the gateway key", async () => {
    const dash = await import("@/lib/dashboardService");
    const settings = (await import("@/store/settingsStore")).useSettingsStore;
    c.web.on("GET", WEB_BASE + "/api/me/api-keys-summary", json(200, { total: "4", active_count: 2 }));
    expect(await dash.fetchApiKeyCount()).toBe(4);
    c.web.on("GET", WEB_BASE + "/api/me/api-keys-summary", json(404, ""));
    c.web.on("GET", WEB_BASE + "/api/me/provider-keys", json(200, { keys: [{}, {}] }));
    settings.setState({ varnApiKey: "vk-1" });
    expect(await dash.fetchApiKeyCount()).toBe(3);
    settings.setState({ varnApiKey: "" });
    expect(await dash.fetchApiKeyCount()).toBe(2);
    c.web.on("GET", WEB_BASE + "/api/me/provider-keys", json(200, {}));
    expect(await dash.fetchApiKeyCount()).toBeNull();
  });

  it("plan and employees with their fallbacks", async () => {
    const dash = await import("@/lib/dashboardService");
    c.web.on("GET", WEB_BASE + "/api/me/plan", json(200, { plan: "team", employeeCount: "5" }));
    expect(await dash.fetchPlan()).toEqual({ planCode: "team", planName: "team", employeeCount: 5, companyName: null });
    c.web.on("GET", WEB_BASE + "/api/me/plan", json(200, {}));
    expect(await dash.fetchPlan()).toEqual({
      planCode: "free-plan",
      planName: "Free plan",
      employeeCount: 1,
      companyName: null,
    });
    c.web.on(
      "GET",
      WEB_BASE + "/api/me/employees",
      json(200, { employees: [{ full_name: "Kari", is_active: false }, "x"] }),
    );
    expect(await dash.fetchEmployees()).toEqual([{ name: "Kari", email: "", role: "Member", active: false }]);
    c.web.on("GET", WEB_BASE + "/api/me/employees", json(200, { people: [] }));
    expect(await dash.fetchEmployees()).toBeNull();
  });

  it("the environment: the server's figures when it gave any, else the formulas of the tokens used", async () => {
    const dash = await import("@/lib/dashboardService");
    c.web.on("GET", WEB_BASE + "/api/green-ai/formulas", json(500, ""));
    c.web.on(
      "GET",
      HISTORY,
      json(200, { entries: [{}], summary: { total_spent_usd: 1, total_tokens_used: 1_000_000 } }),
    );
    const snap = await dash.getDashboardSnapshot();
    expect(snap.environment.energyKwh).toBeCloseTo(1);
    expect(snap.environment.co2Kg).toBeCloseTo(1_000_000 / 1_388_889);
    expect(snap.environment.waterLiters).toBeCloseTo(1_000_000 / 217_000);
    expect(snap.environment.gpuHours).toBeCloseTo(1_000_000 / 714_286);
    expect(snap.environment.datacenterAreaM2).toBeCloseTo(0.00000625);
    expect(snap).toMatchObject({ plan: null, employees: null, apiKeyCount: null });
    c.web.on(
      "GET",
      HISTORY,
      json(200, { entries: [{}], summary: { total_spent_usd: 1, total_tokens_used: 1_000_000, total_co2_kg: 2 } }),
    );
    expect((await dash.getDashboardSnapshot()).environment).toEqual({
      energyKwh: 0,
      co2Kg: 2,
      waterLiters: 0,
      gpuHours: 0,
      datacenterAreaM2: 0,
    });
  });
});
