// The account's billing settings, with built-in defaults for every failure, cached one hour per
// window; concurrent callers share one fetch.
import { useEffect, useState } from "react";
import { authorisedGet, finite, isRecord, parseJson, type Rec } from "./webRead";

export type CustomerType = "api" | "credit";

export interface BillingSettings {
  tolmarMarginPct: number;
  savingsShareTolmar: number;
  savingsShareCustomer: number;
  minBalanceForRequest: number;
  customerType: CustomerType;
  signupBonusCreditUsd: number;
  signupBonusApiUsd: number;
  creditBonusMaxPerCallUsd: number;
  minCreditPurchaseUsd: number;
  autotopupTriggerUsd: number;
  autotopupAmountUsd: number;
  newAccountAgeDays: number;
  newAccountSuspendUsd: number;
  newAccountSuspendDays: number;
  estAccountSuspendUsd: number;
  estAccountSuspendDays: number;
  estAccountCollectUsd: number;
  estAccountCollectDays: number;
  auditLogRetentionYears: number;
  lowBalanceCriticalUsd: number | null;
  lowBalanceWarnUsd: number | null;
  fetchedAt: number;
}

export const defaultBillingSettings: Readonly<BillingSettings> = Object.freeze({
  tolmarMarginPct: 0,
  savingsShareTolmar: 0.4,
  savingsShareCustomer: 0.6,
  minBalanceForRequest: 0.01,
  customerType: "credit",
  signupBonusCreditUsd: 1,
  signupBonusApiUsd: 10,
  creditBonusMaxPerCallUsd: 0.25,
  minCreditPurchaseUsd: 5,
  autotopupTriggerUsd: 5,
  autotopupAmountUsd: 15,
  newAccountAgeDays: 30,
  newAccountSuspendUsd: 10,
  newAccountSuspendDays: 14,
  estAccountSuspendUsd: 50,
  estAccountSuspendDays: 30,
  estAccountCollectUsd: 100,
  estAccountCollectDays: 60,
  auditLogRetentionYears: 5,
  lowBalanceCriticalUsd: null,
  lowBalanceWarnUsd: null,
  fetchedAt: 0,
});

// field → its snake_case server key (the PascalCase key is derived)
const NUMBER_FIELDS: ReadonlyArray<[keyof BillingSettings, string]> = [
  ["tolmarMarginPct", "tolmar_margin_pct"],
  ["savingsShareTolmar", "savings_share_tolmar"],
  ["savingsShareCustomer", "savings_share_customer"],
  ["minBalanceForRequest", "min_balance_for_request"],
  ["signupBonusCreditUsd", "signup_bonus_credit_usd"],
  ["signupBonusApiUsd", "signup_bonus_api_usd"],
  ["creditBonusMaxPerCallUsd", "credit_bonus_max_per_call_usd"],
  ["minCreditPurchaseUsd", "min_credit_purchase_usd"],
  ["autotopupTriggerUsd", "autotopup_trigger_usd"],
  ["autotopupAmountUsd", "autotopup_amount_usd"],
  ["newAccountAgeDays", "new_account_age_days"],
  ["newAccountSuspendUsd", "new_account_suspend_usd"],
  ["newAccountSuspendDays", "new_account_suspend_days"],
  ["estAccountSuspendUsd", "est_account_suspend_usd"],
  ["estAccountSuspendDays", "est_account_suspend_days"],
  ["estAccountCollectUsd", "est_account_collect_usd"],
  ["estAccountCollectDays", "est_account_collect_days"],
  ["auditLogRetentionYears", "audit_log_retention_years"],
  ["lowBalanceCriticalUsd", "balance_critical_threshold_usd"],
  ["lowBalanceWarnUsd", "balance_warn_threshold_usd"],
];

const pascal = (snake: string) => snake.replace(/(^|_)([a-z0-9])/g, (_, __, c: string) => c.toUpperCase());

const LIFETIME_MS = 3_600_000;
let cache: BillingSettings | null = null;
let inFlight: Promise<BillingSettings> | null = null;

/** "api" or "credit" from a record's customer type; anything else gives the fallback. */
export function pickCustomerType(record: Rec | null | undefined, fallback: CustomerType): CustomerType {
  const v = record?.customer_type ?? record?.CustomerType;
  if (v === "api" || v === "credit") return v;
  if (v === undefined || v === null || v === "") return fallback;
  console.warn(
    `[billingSettings] pickCustomerType: unknown customer_type "${String(v)}", falling back to "${fallback}"`,
  );
  return fallback;
}

function readSettings(r: Rec): BillingSettings {
  const out = { ...defaultBillingSettings } as Record<string, unknown>;
  for (const [field, snake] of NUMBER_FIELDS) {
    const v = finite(r[snake]) ? r[snake] : r[pascal(snake)];
    if (finite(v)) out[field] = v;
  }
  out.customerType = pickCustomerType(r, defaultBillingSettings.customerType);
  out.fetchedAt = Date.now();
  return out as unknown as BillingSettings;
}

async function fetchSettings(): Promise<BillingSettings> {
  try {
    for (const path of ["/api/me/billing-settings", "/api/billing/settings"]) {
      const res = await authorisedGet(path);
      if (!res) return { ...defaultBillingSettings };
      if (res.status !== 200) continue;
      const body = parseJson(res.body);
      if (!isRecord(body)) continue;
      cache = readSettings(body);
      return cache;
    }
  } catch {
    // the defaults below
  }
  return { ...defaultBillingSettings };
}

export function getBillingSettings(force = false): Promise<BillingSettings> {
  if (force) {
    cache = null;
    inFlight = null;
  } else {
    if (cache && Date.now() - cache.fetchedAt < LIFETIME_MS) return Promise.resolve(cache);
    if (inFlight) return inFlight;
  }
  const run = fetchSettings().finally(() => {
    if (inFlight === run) inFlight = null;
  });
  inFlight = run;
  return run;
}

export function invalidateBillingSettings(): void {
  cache = null;
}

export function getCachedBillingSettings(): BillingSettings {
  return cache ?? { ...defaultBillingSettings };
}

/** The billing settings: the cached ones at once, then one fetch per mount. */
export function useBillingSettings(): BillingSettings {
  const [settings, setSettings] = useState<BillingSettings>(getCachedBillingSettings);
  useEffect(() => {
    let live = true;
    void getBillingSettings().then((s) => live && setSettings(s));
    return () => {
      live = false;
    };
  }, []);
  return settings;
}
