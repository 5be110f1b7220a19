// The signed-in user's usage history and the billing totals rolled up from it.
import { authorisedGet, finite, isRecord, numberOf, parseJson, type Rec } from "./webRead";

export interface BillingEntry {
  timestamp: string;
  provider: string;
  model: string;
  tokens_input_sent: number;
  tokens_output: number;
  tokens_input_saved: number;
  customer_charge_usd: number;
  gross_savings_usd: number;
  customer_savings_usd: number;
  tolmar_profit_usd: number;
  balance_after_usd: number;
}

export interface BillingPeriod {
  date: string;
  customer_charge_usd: number;
  gross_savings_usd: number;
  customer_savings_usd: number;
  tolmar_profit_usd: number;
  request_count: number;
  tokens_used: number;
}

export interface BillingSummary {
  totalSpentUsd: number;
  totalSavingsUsd: number;
  totalCustomerSavingsUsd: number;
  totalTolmarProfitUsd: number;
  totalTokensSaved: number;
  totalTokensUsed: number;
  totalRequests: number;
  totalSavingsPct?: number;
  totalEnergyKwh?: number;
  totalCo2Kg?: number;
  totalWaterLiters?: number;
  totalGpuHours?: number;
  totalDatacenterAreaM2?: number;
  integrity?: { sum_drift_usd?: number; sum_ok?: boolean; tokens_ok?: boolean };
}

export interface BillingHistory {
  entries: BillingEntry[];
  periods?: BillingPeriod[];
  summary: BillingSummary;
}

const text = (r: Rec, ...names: string[]): string => {
  for (const n of names) if (typeof r[n] === "string") return r[n] as string;
  return "";
};

function entry(r: Rec): BillingEntry {
  return {
    timestamp: text(r, "timestamp", "ts"),
    provider: text(r, "provider"),
    model: text(r, "model"),
    tokens_input_sent: numberOf(r, [
      "tokens_input_sent",
      "tokensInputSent",
      "tokens_in",
      "input_tokens",
      "inputTokens",
      "tokens_input",
    ]),
    tokens_output: numberOf(r, ["tokens_output", "tokensOutput", "tokens_out", "output_tokens", "outputTokens"]),
    tokens_input_saved: numberOf(r, ["tokens_input_saved", "tokensInputSaved", "tokens_saved", "tokensSaved"]),
    customer_charge_usd: numberOf(r, ["customer_charge_usd"]),
    gross_savings_usd: numberOf(r, ["gross_savings_usd"]),
    customer_savings_usd: numberOf(r, ["customer_savings_usd"]),
    tolmar_profit_usd: numberOf(r, ["tolmar_profit_usd"]),
    balance_after_usd: numberOf(r, ["balance_after_usd"]),
  };
}

function period(r: Rec): BillingPeriod {
  return {
    date: text(r, "date", "period_start"),
    customer_charge_usd: numberOf(r, ["customer_charge_usd"]),
    gross_savings_usd: numberOf(r, ["gross_savings_usd"]),
    customer_savings_usd: numberOf(r, ["customer_savings_usd"]),
    tolmar_profit_usd: numberOf(r, ["tolmar_profit_usd"]),
    request_count: numberOf(r, ["request_count"]),
    tokens_used: numberOf(r, ["tokens_used", "tokensUsed", "total_tokens_used"]),
  };
}

const ENVIRONMENT = [
  ["totalEnergyKwh", "total_energy_kwh"],
  ["totalCo2Kg", "total_co2_kg"],
  ["totalWaterLiters", "total_water_liters"],
  ["totalGpuHours", "total_gpu_hours"],
  ["totalDatacenterAreaM2", "total_datacenter_area_m2"],
] as const;

const zeroSummary = (): BillingSummary => ({
  totalSpentUsd: 0,
  totalSavingsUsd: 0,
  totalCustomerSavingsUsd: 0,
  totalTolmarProfitUsd: 0,
  totalTokensSaved: 0,
  totalTokensUsed: 0,
  totalRequests: 0,
});

const sum = <T>(list: readonly T[], f: (x: T) => number) => list.reduce((s, x) => s + f(x), 0);

function summaryOf(raw: Rec, entries: BillingEntry[], periods: BillingPeriod[] | undefined): BillingSummary {
  const s: BillingSummary = {
    totalSpentUsd: numberOf(raw, ["total_spent_usd", "totalSpentUsd"]),
    totalSavingsUsd: numberOf(raw, ["total_savings_usd", "totalSavingsUsd"]),
    totalCustomerSavingsUsd: numberOf(raw, ["total_customer_savings_usd", "totalCustomerSavingsUsd"]),
    totalTolmarProfitUsd: numberOf(raw, ["total_tolmar_profit_usd", "totalTolmarProfitUsd"]),
    totalTokensSaved: numberOf(raw, ["total_tokens_saved", "totalTokensSaved"]),
    totalTokensUsed: numberOf(raw, [
      "total_tokens_used",
      "totalTokensUsed",
      "total_tokens",
      "totalTokens",
      "tokens_used",
      "tokensUsed",
    ]),
    totalRequests: 0,
  };
  const serverRequests = numberOf(raw, ["total_requests", "totalRequests"]);
  s.totalRequests = serverRequests !== 0 ? serverRequests : entries.length;
  const pct = raw.total_savings_pct ?? raw.totalSavingsPct;
  if (finite(pct)) s.totalSavingsPct = pct;
  for (const [camel, snake] of ENVIRONMENT) {
    const v = raw[snake] ?? raw[camel];
    if (finite(v)) s[camel] = v;
  }
  const integ = raw._integrity;
  if (isRecord(integ)) {
    s.integrity = {};
    if (finite(integ.sum_drift_usd)) s.integrity.sum_drift_usd = integ.sum_drift_usd;
    if (typeof integ.sum_ok === "boolean") s.integrity.sum_ok = integ.sum_ok;
    if (typeof integ.tokens_ok === "boolean") s.integrity.tokens_ok = integ.tokens_ok;
  }
  if (periods && periods.length > 0 && s.totalSpentUsd === 0 && s.totalSavingsUsd === 0) {
    s.totalSpentUsd = sum(periods, (p) => p.customer_charge_usd);
    s.totalSavingsUsd = sum(periods, (p) => p.gross_savings_usd);
    s.totalCustomerSavingsUsd = sum(periods, (p) => p.customer_savings_usd);
    s.totalTolmarProfitUsd = sum(periods, (p) => p.tolmar_profit_usd);
    s.totalRequests = sum(periods, (p) => p.request_count);
  }
  if (entries.length > 0 && s.totalSpentUsd === 0 && s.totalSavingsUsd === 0) {
    s.totalSpentUsd = sum(entries, (e) => e.customer_charge_usd);
    s.totalSavingsUsd = sum(entries, (e) => e.gross_savings_usd);
    s.totalCustomerSavingsUsd = sum(entries, (e) => e.customer_savings_usd);
    s.totalTolmarProfitUsd = sum(entries, (e) => e.tolmar_profit_usd);
    s.totalTokensSaved = sum(entries, (e) => e.tokens_input_saved);
    s.totalRequests = entries.length;
  }
  if (s.totalTokensUsed === 0 && entries.length > 0)
    s.totalTokensUsed = sum(entries, (e) => e.tokens_input_sent + e.tokens_output);
  if (s.totalSavingsPct === undefined) {
    const whole = s.totalSavingsUsd + s.totalSpentUsd;
    s.totalSavingsPct = whole > 0 ? Math.floor((s.totalSavingsUsd / whole) * 100 + 0.5) : 0;
  }
  return s;
}

/** The web view's time zone, else UTC. */
export function resolvedTimeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";
  } catch {
    return "UTC";
  }
}

/** The usage history between two dates (YYYY-MM-DD), by day or month; null on any failure. */
export async function getBillingHistory(
  from: string,
  to: string,
  limit = 100,
  periodKind: "day" | "month" = "day",
): Promise<BillingHistory | null> {
  try {
    const q =
      "?period=" +
      encodeURIComponent(periodKind) +
      "&from=" +
      encodeURIComponent(from) +
      "&to=" +
      encodeURIComponent(to) +
      "&limit=" +
      limit +
      "&tz=" +
      encodeURIComponent(resolvedTimeZone());
    const res = await authorisedGet("/api/usage/history" + q);
    if (!res || res.status !== 200 || res.body === "") return null;
    const body = parseJson(res.body);
    if (!isRecord(body)) return null;
    const entries = Array.isArray(body.entries) ? body.entries.filter(isRecord).map(entry) : [];
    const periods = Array.isArray(body.periods) ? body.periods.filter(isRecord).map(period) : undefined;
    if (entries.length === 0 && (!periods || periods.length === 0)) {
      const out: BillingHistory = { entries: [], summary: zeroSummary() };
      if (periods) out.periods = periods;
      return out;
    }
    const out: BillingHistory = {
      entries,
      summary: summaryOf(isRecord(body.summary) ? body.summary : {}, entries, periods),
    };
    if (periods) out.periods = periods;
    return out;
  } catch {
    return null;
  }
}

// --- totals --------------------------------------------------------------------------------

export interface UsageTotal {
  customerSavingsUsd: number;
  grossSavingsUsd: number;
  customerChargeUsd: number;
  tokensUsed: number;
  tokensSaved: number;
  requestCount: number;
  savingsPct: number;
  energyKwh?: number;
  co2Kg?: number;
  waterLiters?: number;
  gpuHours?: number;
  datacenterAreaM2?: number;
}

export interface DailyUsage {
  date: string;
  customerChargeUsd: number;
  tokensUsed: number;
  customerSavingsUsd: number;
  requestCount: number;
}

export interface BillingTotals {
  today: UsageTotal;
  month: UsageTotal;
  total: UsageTotal;
  daily30: DailyUsage[];
  recentEntries: BillingEntry[];
}

function usageTotal(h: BillingHistory | null): UsageTotal {
  const s = h?.summary;
  if (!s)
    return {
      customerSavingsUsd: 0,
      grossSavingsUsd: 0,
      customerChargeUsd: 0,
      tokensUsed: 0,
      tokensSaved: 0,
      requestCount: 0,
      savingsPct: 0,
    };
  const t: UsageTotal = {
    customerSavingsUsd: s.totalCustomerSavingsUsd,
    grossSavingsUsd: s.totalSavingsUsd,
    customerChargeUsd: s.totalSpentUsd,
    tokensUsed: s.totalTokensUsed,
    tokensSaved: s.totalTokensSaved,
    requestCount: s.totalRequests,
    savingsPct: s.totalSavingsPct ?? 0,
  };
  if (s.totalEnergyKwh !== undefined) t.energyKwh = s.totalEnergyKwh;
  if (s.totalCo2Kg !== undefined) t.co2Kg = s.totalCo2Kg;
  if (s.totalWaterLiters !== undefined) t.waterLiters = s.totalWaterLiters;
  if (s.totalGpuHours !== undefined) t.gpuHours = s.totalGpuHours;
  if (s.totalDatacenterAreaM2 !== undefined) t.datacenterAreaM2 = s.totalDatacenterAreaM2;
  return t;
}

const pad = (n: number) => String(n).padStart(2, "0");
const localDate = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const utcDate = (d: Date) => d.toISOString().slice(0, 10);
const DAY_MS = 86_400_000;

/** The date windows of the totals: today and month start in local time, 365 and 30 days back in UTC. */
export function totalsDates(now = new Date()): {
  today: string;
  monthStart: string;
  yearAgo: string;
  monthAgo: string;
} {
  return {
    today: localDate(now),
    monthStart: localDate(new Date(now.getFullYear(), now.getMonth(), 1)),
    yearAgo: utcDate(new Date(now.getTime() - 365 * DAY_MS)),
    monthAgo: utcDate(new Date(now.getTime() - 30 * DAY_MS)),
  };
}

export async function getBillingTotals(): Promise<BillingTotals> {
  const d = totalsDates();
  const [today, month, total, daily] = await Promise.all([
    getBillingHistory(d.today, d.today, 100, "day"),
    getBillingHistory(d.monthStart, d.today, 500, "day"),
    getBillingHistory(d.yearAgo, d.today, 500, "month"),
    getBillingHistory(d.monthAgo, d.today, 500, "day"),
  ]);
  return {
    today: usageTotal(today),
    month: usageTotal(month),
    total: usageTotal(total),
    daily30: (daily?.periods ?? []).map((p) => ({
      date: p.date,
      customerChargeUsd: p.customer_charge_usd,
      tokensUsed: p.tokens_used,
      customerSavingsUsd: p.customer_savings_usd,
      requestCount: p.request_count,
    })),
    recentEntries: (month?.entries ?? []).slice(0, 10),
  };
}
