// The account's standing: age, arrears, suspension, collections and bonus grants.
import { useEffect, useState } from "react";
import { authorisedGet, finite, firstOf, isRecord, parseJson, type Rec } from "./webRead";

export interface BonusGrant {
  bonusType: "credit" | "api";
  grantedUsd: number;
  consumedUsd: number;
  remainingUsd: number;
  fullyConsumed: boolean;
}

export interface AccountStatus {
  accountAgeDays: number;
  arrearsUsd: number;
  suspended: boolean;
  inCollections: boolean;
  bonusGrants: BonusGrant[];
  fetchedAt: number;
}

const num = (v: unknown, fallback: number): number => (v === undefined ? fallback : Number(v));

function grant(r: Rec): BonusGrant | null {
  const type = String(firstOf(r, "bonus_type", "BonusType") ?? "").toLowerCase();
  if (type !== "credit" && type !== "api") return null;
  const grantedUsd = num(firstOf(r, "granted_usd", "GrantedUsd"), 0);
  const consumedUsd = num(firstOf(r, "consumed_usd", "ConsumedUsd"), 0);
  const remainingUsd = num(firstOf(r, "remaining_usd", "RemainingUsd"), Math.max(0, grantedUsd - consumedUsd));
  const fully = firstOf(r, "fully_consumed", "FullyConsumed");
  return {
    bonusType: type,
    grantedUsd,
    consumedUsd,
    remainingUsd,
    fullyConsumed: fully === undefined ? remainingUsd <= 0 : Boolean(fully),
  };
}

export function parseAccountStatus(body: unknown): AccountStatus | null {
  if (!isRecord(body)) return null;
  const accountAgeDays = num(firstOf(body, "account_age_days", "AccountAgeDays"), 0);
  if (!finite(accountAgeDays)) return null;
  const grants = [
    ...(Array.isArray(body.bonus_grants) ? body.bonus_grants : []),
    ...(Array.isArray(body.BonusGrants) ? body.BonusGrants : []),
  ];
  return {
    accountAgeDays,
    arrearsUsd: num(firstOf(body, "arrears_usd", "ArrearsUsd"), 0),
    suspended: Boolean(firstOf(body, "suspended", "Suspended") ?? false),
    inCollections: Boolean(firstOf(body, "in_collections", "InCollections") ?? false),
    bonusGrants: grants
      .filter(isRecord)
      .map(grant)
      .filter((g): g is BonusGrant => g !== null),
    fetchedAt: Date.now(),
  };
}

export async function fetchAccountStatus(): Promise<AccountStatus | null> {
  try {
    const res = await authorisedGet("/api/me/account-status");
    if (!res || res.status < 200 || res.status > 299) return null;
    return parseAccountStatus(parseJson(res.body));
  } catch {
    return null;
  }
}

/** The account status, fetched once per mount; null until it answers. */
export function useAccountStatus(): AccountStatus | null {
  const [status, setStatus] = useState<AccountStatus | null>(null);
  useEffect(() => {
    let live = true;
    void fetchAccountStatus().then((s) => live && setStatus(s));
    return () => {
      live = false;
    };
  }, []);
  return status;
}
