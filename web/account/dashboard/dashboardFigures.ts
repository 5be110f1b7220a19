// The dashboard's derived figures: chart points, transaction rows, the subtitle, the alert.
import type { BillingEntry, DailyUsage } from "@/lib/analyticsService";
import type { PlanInfo } from "@/lib/dashboardService";
import { formatCompactNumber } from "../format";

/** One bar per day of the 30-day history: the date as MM-DD and the day's charge. */
export function usageChartPoints(daily30: readonly DailyUsage[]): { date: string; usd: number }[] {
  return daily30.map((d) => ({ date: d.date.slice(5), usd: d.customerChargeUsd }));
}

/** A tick of the charge axis in exponent form with no decimals: 0.002 → "2e-3". */
export const exponentTick = (v: number): string => v.toExponential(0).replace("e+", "e");

const two = (n: number) => String(n).padStart(2, "0");

export interface TransactionRow {
  time: string;
  app: string;
  model: string;
  tokens: string;
  compression: string;
  chargeUsd: number;
}

export function transactionRow(e: BillingEntry): TransactionRow {
  const d = new Date(e.timestamp);
  const time = Number.isNaN(d.getTime())
    ? e.timestamp
    : `${two(d.getDate())}.${two(d.getMonth() + 1)} ${two(d.getHours())}:${two(d.getMinutes())}`;
  const whole = e.tokens_input_sent + e.tokens_input_saved;
  return {
    time,
    app: "vhx",
    model: e.model,
    tokens: formatCompactNumber(e.tokens_input_sent + e.tokens_output),
    compression: (whole > 0 ? Math.round((e.tokens_input_saved / whole) * 100) : 0) + "%",
    chargeUsd: e.customer_charge_usd,
  };
}

export function subtitleOf(userName: string, plan: PlanInfo | null, employeeOne: string, employeeMany: string): string {
  const code = plan?.planCode ?? "free-plan";
  const count = plan?.employeeCount ?? 1;
  const parts: string[] = [];
  if (userName) parts.push(userName);
  if (plan?.companyName) parts.push("— " + plan.companyName);
  parts.push("· " + code);
  parts.push("· " + count + " " + (count === 1 ? employeeOne : employeeMany));
  return parts.join(" ");
}

/** The low-balance alert: "empty", "critical" or none, for the gateway routes only. */
export function lowBalanceAlert(
  apiMode: string,
  useProxy: boolean,
  balance: number,
  critical: number | null,
): "empty" | "critical" | null {
  const viaGateway = apiMode === "varn-credits" || (apiMode === "own-key" && useProxy);
  if (!viaGateway || critical === null || balance < 0 || balance >= critical) return null;
  return balance <= 0 ? "empty" : "critical";
}

/** The balance card's second line: USD under a kroner display, kroner under Norwegian with dollars. */
export function balanceSubLine(balance: number, isNok: boolean, language: string, rate: number): string | null {
  const fixed = (v: number) => v.toFixed(Math.abs(v) >= 1 ? 4 : 6);
  if (isNok) return "$" + fixed(balance) + " USD";
  if (language === "nb") return fixed(balance * rate) + " kr";
  return null;
}
