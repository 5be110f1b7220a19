// The dashboard's derived figures: the alert, the balance's second line, chart points and ticks,
// the subtitle, and transaction rows in local time on both sides of UTC.
import { afterEach, describe, expect, it } from "vitest";
import type { BillingEntry } from "@/lib/analyticsService";
import { costBarWidth } from "./cards";
import {
  balanceSubLine,
  exponentTick,
  lowBalanceAlert,
  subtitleOf,
  transactionRow,
  usageChartPoints,
} from "./dashboardFigures";

describe("the low-balance alert", () => {
  const table: [string, boolean, number, number | null, string | null][] = [
    ["varn-credits", false, 0, 1, "empty"],
    ["varn-credits", false, 0.5, 1, "critical"],
    ["varn-credits", false, 1, 1, null],
    ["varn-credits", false, -0.5, 1, null],
    ["varn-credits", false, 0, null, null],
    ["own-key", true, 0.5, 1, "critical"],
    ["own-key", false, 0, 1, null],
  ];
  it.each(table)("%s, proxy %s, balance %s, threshold %s → %s", (mode, proxy, b, c, want) =>
    expect(lowBalanceAlert(mode, proxy, b, c)).toBe(want),
  );
});

describe("the balance card's second line", () => {
  it.each([
    [12.5, true, "en", 9.25, "$12.5000 USD"],
    [0.5, true, "nb", 9.25, "$0.500000 USD"],
    [2, false, "nb", 9.25, "18.5000 kr"],
    [0.1, false, "nb", 9.25, "0.925000 kr"],
    [2, false, "en", 9.25, null],
  ])("%s USD, kroner %s, %s", (b, isNok, lang, rate, want) => expect(balanceSubLine(b, isNok, lang, rate)).toBe(want));
});

describe("chart, bars and subtitle", () => {
  it("maps the days to MM-DD and the charge, in the web API's order", () => {
    const days = [
      { date: "2026-03-02", customerChargeUsd: 0.002, tokensUsed: 1, customerSavingsUsd: 0, requestCount: 1 },
      { date: "2026-03-01", customerChargeUsd: 0, tokensUsed: 0, customerSavingsUsd: 0, requestCount: 0 },
    ];
    expect(usageChartPoints(days)).toEqual([
      { date: "03-02", usd: 0.002 },
      { date: "03-01", usd: 0 },
    ]);
    expect([0.002, 0.5, 12, 0].map(exponentTick)).toEqual(["2e-3", "5e-1", "1e1", "0e0"]);
  });
  it("draws bars at least 2 % wide", () => {
    expect(costBarWidth(0, 0)).toBe(2);
    expect(costBarWidth(0, 0.000001)).toBe(2);
    expect(costBarWidth(5, 10)).toBe(50);
  });
  it("joins name, company, plan code and head count", () => {
    expect(
      subtitleOf(
        "Kari",
        { planCode: "team", planName: "Team", employeeCount: 3, companyName: "Fjord AS" },
        "employee",
        "employees",
      ),
    ).toBe("Kari — Fjord AS · team · 3 employees");
    expect(subtitleOf("", null, "employee", "employees")).toBe("· free-plan · 1 employee");
  });
});

describe("transaction rows in local time", () => {
  const saved = process.env.TZ;
  afterEach(() => {
    process.env.TZ = saved;
  });
  const entry = (over: Partial<BillingEntry>): BillingEntry => ({
    timestamp: "2026-03-31T23:30:00Z",
    provider: "openai",
    model: "gpt-4o",
    tokens_input_sent: 300,
    tokens_output: 1200,
    tokens_input_saved: 700,
    customer_charge_usd: 0.01,
    gross_savings_usd: 0,
    customer_savings_usd: 0,
    tolmar_profit_usd: 0,
    balance_after_usd: 0,
    ...over,
  });
  it.each([
    ["Asia/Tokyo", "01.04 08:30"],
    ["America/Los_Angeles", "31.03 16:30"],
    ["UTC", "31.03 23:30"],
  ])("in %s", (tz, time) => {
    process.env.TZ = tz;
    expect(transactionRow(entry({}))).toEqual({
      time,
      app: "vhx",
      model: "gpt-4o",
      tokens: "1,5K",
      compression: "70%",
      chargeUsd: 0.01,
    });
  });
  it("writes 0% when no input tokens were counted", () => {
    expect(transactionRow(entry({ tokens_input_sent: 0, tokens_input_saved: 0 })).compression).toBe("0%");
  });
});
