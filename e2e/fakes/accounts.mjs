// The accounts the world knows: who signs in, what "/api/me" answers, the account's settings,
// gateway key and provider keys. The identity provider and the web API share them.
import { randomToken } from "./http.mjs";

let serial = 0;

/**
 * A new account. Every member is optional: sub, email, name, apiMode, useProxy, preferredTheme,
 * preferredCulture, preferredCurrency, autoTopup, credits {balance, usdToNokRate,
 * bonusRemainingUsd, totalAvailableUsd, lowBalanceLevel}, isAgent, ownAgentCode,
 * agentApplicationStatus, agentId, agentCode, enterpriseDiscountPct, enterpriseDiscountReason,
 * enterpriseDiscountSetAt, createdAt, varnKey, providerKeys [{provider, key, active}],
 * expiresIn (seconds of this account's access tokens), style and me (see meRecord).
 */
export function makeAccount(spec = {}) {
  serial++;
  const now = new Date().toISOString();
  const account = {
    sub: `user-${serial}-${randomToken(8)}`,
    email: `user${serial}@customer.example`,
    name: `Test User ${serial}`,
    apiMode: "varn-credits",
    useProxy: true,
    preferredTheme: "dark",
    preferredCulture: "en-US",
    preferredCurrency: "AUTO",
    autoTopup: false,
    isAgent: false,
    ownAgentCode: null,
    agentApplicationStatus: "none",
    agentId: null,
    agentCode: null,
    enterpriseDiscountPct: null,
    enterpriseDiscountReason: null,
    enterpriseDiscountSetAt: null,
    createdAt: "2024-03-01T09:00:00Z",
    varnKey: "vk-" + randomToken(40),
    expiresIn: null,
    style: "camel",
    me: {},
    ...spec,
    credits: {
      balance: 25,
      usdToNokRate: 10.5,
      bonusRemainingUsd: 0,
      totalAvailableUsd: 25,
      lowBalanceLevel: "ok",
      ...(spec.credits ?? {}),
    },
    providerKeys: (spec.providerKeys ?? []).map((k) => providerKeyEntry(k.provider, k.key, k.active ?? true, now)),
  };
  return account;
}

export function providerKeyEntry(provider, key, active = true, at = new Date().toISOString()) {
  return {
    provider,
    key,
    active,
    lastTestedAt: null,
    lastTestStatus: null,
    balanceUsd: null,
    balanceCheckedAt: null,
    balanceStatus: null,
    createdAt: at,
    updatedAt: at,
  };
}

/** The web API's masked beginning of a key. */
export const keyPrefix = (key) => key.slice(0, 7) + "…";

/** A provider key as the web API reports it (never the key itself). */
export function providerKeyRecord(entry) {
  const { key, ...rest } = entry;
  return { ...rest, keyPrefix: keyPrefix(key) };
}

const snake = (k) => k.replace(/[A-Z]/g, (c) => "_" + c.toLowerCase());
const pascal = (k) => k[0].toUpperCase() + k.slice(1);

function renameKeys(value, rename) {
  if (Array.isArray(value)) return value.map((v) => renameKeys(v, rename));
  if (value === null || typeof value !== "object") return value;
  return Object.fromEntries(Object.entries(value).map(([k, v]) => [rename(k), renameKeys(v, rename)]));
}

/**
 * The account's "/api/me" record. Its names follow account.style: "camel" (the default),
 * "snake" or "pascal" (every member renamed, nested ones included), or "alternate" (the other
 * names a reader accepts: displayName, userId, memberSince, the agent object, snake-case
 * discount and culture members). account.me is laid over the result as it is.
 */
export function meRecord(a) {
  const camel = {
    id: a.sub,
    email: a.email,
    name: a.name,
    apiMode: a.apiMode,
    useProxy: a.useProxy,
    preferredTheme: a.preferredTheme,
    preferredCulture: a.preferredCulture,
    preferredCurrency: a.preferredCurrency,
    isAgent: a.isAgent,
    ownAgentCode: a.ownAgentCode,
    agentApplicationStatus: a.agentApplicationStatus,
    agentId: a.agentId,
    agentCode: a.agentCode,
    createdAt: a.createdAt,
    hasActiveVarnKey: Boolean(a.varnKey),
    autoTopupEnabled: a.autoTopup,
    credits: { ...a.credits },
    enterpriseDiscountPct: a.enterpriseDiscountPct,
    enterpriseDiscountReason: a.enterpriseDiscountReason,
    enterpriseDiscountSetAt: a.enterpriseDiscountSetAt,
  };
  let record;
  if (a.style === "snake") record = renameKeys(camel, snake);
  else if (a.style === "pascal") record = renameKeys(camel, pascal);
  else if (a.style === "alternate") {
    const {
      id,
      name,
      createdAt,
      agentId,
      agentCode,
      enterpriseDiscountPct,
      enterpriseDiscountReason,
      enterpriseDiscountSetAt,
      preferredCulture,
      preferredCurrency,
      ...rest
    } = camel;
    record = {
      ...rest,
      userId: id,
      displayName: name,
      memberSince: createdAt,
      agent: agentId || agentCode ? { id: agentId, code: agentCode } : null,
      enterprise_discount_pct: enterpriseDiscountPct,
      enterprise_discount_reason: enterpriseDiscountReason,
      enterprise_discount_set_at: enterpriseDiscountSetAt,
      preferred_culture: preferredCulture,
      preferred_currency: preferredCurrency,
    };
  } else record = camel;
  return { ...record, ...a.me };
}
