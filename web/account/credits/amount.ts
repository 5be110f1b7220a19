// The buy dialog's amount: a preset or a typed text, and the one warning that applies.

export const PRESET_AMOUNTS = [5, 10, 25, 50, 100] as const;
export const MAX_PURCHASE_USD = 10_000;

/** The typed text as an amount: its first comma is a decimal point, the longest leading number counts. */
export function readCustomAmount(text: string): number | null {
  const m = /^[+-]?(\d+(\.\d*)?|\.\d+)/.exec(text.trim().replace(",", "."));
  return m ? Number(m[0]) : null;
}

export type AmountWarning = "nonPositive" | "tooLarge" | "tooSmall" | null;

export interface AmountCheck {
  amount: number | null;
  warning: AmountWarning;
  submittable: boolean;
}

export function checkAmount(preset: number, custom: string, minUsd: number, processing = false): AmountCheck {
  const typed = custom.trim() !== "";
  const amount = typed ? readCustomAmount(custom) : preset;
  let warning: AmountWarning = null;
  if (amount !== null) {
    if (amount <= 0) warning = "nonPositive";
    else if (amount > MAX_PURCHASE_USD) warning = "tooLarge";
    else if (amount < minUsd) warning = "tooSmall";
  }
  return { amount, warning, submittable: amount !== null && warning === null && !processing };
}

export type BalanceTone = "danger" | "warning" | "normal";

/** The dialog's balance colour: danger for a low-balance opening or a critical balance, warning when low. */
export function dialogBalanceTone(
  balance: number,
  lowBalanceReason: boolean,
  critical: number | null,
  warn: number | null,
): BalanceTone {
  if (lowBalanceReason || (critical !== null && balance >= 0 && balance < critical)) return "danger";
  if (critical !== null && warn !== null && balance >= critical && balance < warn) return "warning";
  return "normal";
}

export type BalanceState = "critical" | "low" | "ok";

/** The balance screen's state: critical below 0 or under the critical threshold, low under the warning one. */
export function balanceState(balance: number, critical: number | null, warn: number | null): BalanceState {
  if (balance < 0 || (critical !== null && balance < critical)) return "critical";
  if (critical !== null && warn !== null && balance >= critical && balance < warn) return "low";
  return "ok";
}

/** The bar's fill in per cent: the balance against 10, 100 or 1,000; empty for a negative balance. */
export function barPercent(balance: number): number {
  if (balance <= 0) return 0;
  const scale = balance > 100 ? 1000 : balance > 10 ? 100 : 10;
  return Math.min(100, (balance / scale) * 100);
}
