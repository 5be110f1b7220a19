// The account's profile and gateway key from the web API, the probes of both endpoints for the
// diagnostics, and the masking of secrets in the previews they show.
import { errorText } from "../bridge";
import { httpRequest, withTimeLimit } from "../http";
import { saveSetting } from "../persistence";
import { getOidcAuthority, useSettingsStore } from "@/store/settingsStore";
import { getAccessToken, isAuthenticated } from "./tokens";

export type PreferredLanguage = "en" | "nb";
export type PreferredCurrency = "auto" | "usd" | "nok";

export interface UserProfile {
  email: string;
  name: string;
  userId: string;
  creditBalance: number;
  bonusRemainingUsd: number;
  totalAvailableUsd: number;
  usdToNokRate?: number;
  lowBalanceLevel: "ok" | "warn" | "critical" | "empty" | null;
  agentId?: string;
  agentCode?: string;
  memberSince?: string;
  enterpriseDiscountPct: number | null;
  enterpriseDiscountReason: string | null;
  enterpriseDiscountSetAt: string | null;
  firstPurchaseAt: string | null;
  preferredLanguage: PreferredLanguage | null;
  preferredCurrency: PreferredCurrency | null;
  isAgent: boolean;
  ownAgentCode: string | null;
  agentApplicationStatus: "none" | "pending" | "approved" | "rejected";
  hasActiveVarnKey?: boolean;
}

type Rec = Record<string, unknown>;

const PROFILE_LIMIT_MS = 10_000;
const isRec = (v: unknown): v is Rec => typeof v === "object" && v !== null && !Array.isArray(v);
const firstText = (r: Rec | null | undefined, ...names: string[]): string | undefined => {
  if (!r) return undefined;
  for (const n of names) if (typeof r[n] === "string" && r[n] !== "") return r[n] as string;
  return undefined;
};
const finiteNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const textOrNull = (r: Rec, camel: string, snake: string): string | null =>
  typeof r[camel] === "string" ? (r[camel] as string) : typeof r[snake] === "string" ? (r[snake] as string) : null;

function agentObject(r: Rec): Rec | null {
  for (const n of ["agent", "assignedAgent", "agentProfile"]) if (isRec(r[n])) return r[n] as Rec;
  return null;
}

/** The profile record of a /api/me answer. */
export function normaliseProfile(r: Rec): UserProfile {
  const credits = isRec(r.credits) ? r.credits : {};
  const creditBalance = typeof credits.balance === "number" ? credits.balance : 0;
  const agent = agentObject(r);
  const language = r.preferredCulture !== undefined ? r.preferredCulture : r.preferred_culture;
  const currency = r.preferredCurrency !== undefined ? r.preferredCurrency : r.preferred_currency;
  let preferredCurrency: PreferredCurrency | null;
  if (currency === undefined || currency === null) preferredCurrency = "auto";
  else if (typeof currency === "string") {
    const c = currency.toUpperCase();
    preferredCurrency = c === "AUTO" || c === "" ? "auto" : c === "USD" ? "usd" : c === "NOK" ? "nok" : null;
  } else preferredCurrency = null;
  const level = credits.lowBalanceLevel;
  const discount = [r.enterpriseDiscountPct, r.enterprise_discount_pct].find((v) => finiteNum(v) && v > 0) as
    number | undefined;
  const status = r.agentApplicationStatus;
  const p: UserProfile = {
    email: typeof r.email === "string" ? r.email : "",
    name: firstText(r, "name", "displayName") ?? (typeof r.name === "string" ? r.name : ""),
    userId: typeof r.id === "string" ? r.id : typeof r.userId === "string" ? r.userId : "",
    creditBalance,
    bonusRemainingUsd: finiteNum(credits.bonusRemainingUsd) ? credits.bonusRemainingUsd : 0,
    totalAvailableUsd: finiteNum(credits.totalAvailableUsd) ? credits.totalAvailableUsd : creditBalance,
    lowBalanceLevel: level === "ok" || level === "warn" || level === "critical" || level === "empty" ? level : null,
    enterpriseDiscountPct: discount ?? null,
    enterpriseDiscountReason: textOrNull(r, "enterpriseDiscountReason", "enterprise_discount_reason"),
    enterpriseDiscountSetAt: textOrNull(r, "enterpriseDiscountSetAt", "enterprise_discount_set_at"),
    firstPurchaseAt: textOrNull(r, "firstPurchaseAt", "first_purchase_at"),
    preferredLanguage:
      language === "nb-NO" || language === "nb" ? "nb" : language === "en-US" || language === "en" ? "en" : null,
    preferredCurrency,
    isAgent: r.isAgent === true,
    ownAgentCode: typeof r.ownAgentCode === "string" && r.ownAgentCode !== "" ? r.ownAgentCode : null,
    agentApplicationStatus: status === "pending" || status === "approved" || status === "rejected" ? status : "none",
  };
  if (typeof credits.usdToNokRate === "number" && credits.usdToNokRate > 0) p.usdToNokRate = credits.usdToNokRate;
  const agentId = firstText(r, "agentId", "agent_id", "AgentId") ?? firstText(agent, "id", "agentId", "AgentId");
  if (agentId !== undefined) p.agentId = agentId;
  const agentCode =
    firstText(r, "agentCode", "agent_code", "AgentCode") ?? firstText(agent, "code", "agentCode", "AgentCode");
  if (agentCode !== undefined) p.agentCode = agentCode;
  const since = firstText(r, "createdAt", "memberSince", "CreatedAt");
  if (since !== undefined) p.memberSince = since;
  if (typeof r.hasActiveVarnKey === "boolean") p.hasActiveVarnKey = r.hasActiveVarnKey;
  return p;
}

// --- masking of diagnostic previews -----------------------------------------------------------

// A masked value tells only its length.
const mask = (value: string) => `[masked: ${value.length} chars]`;
const SECRET_NAME = /key|token|secret|password/i;

function maskMembers(v: unknown): unknown {
  if (Array.isArray(v)) return v.map(maskMembers);
  if (!isRec(v)) return v;
  const out: Rec = {};
  for (const [k, x] of Object.entries(v))
    out[k] = SECRET_NAME.test(k) && typeof x === "string" ? mask(x) : maskMembers(x);
  return out;
}

/**
 * A body with the text of every member whose name holds "key", "token", "secret" or "password"
 * (in any case) masked, and every occurrence of the given secret values masked wherever they
 * stand; applied before any cut. A body that is no JSON has each such member's value masked.
 */
export function maskSecrets(body: string, secrets: readonly (string | null | undefined)[]): string {
  let text: string;
  try {
    text = JSON.stringify(maskMembers(JSON.parse(body)));
  } catch {
    text = body.replace(
      /("[^"]*(?:key|token|secret|password)[^"]*"\s*:\s*)("(?:[^"\\]|\\.)*"|[^,}\]\s]+)/gi,
      (_, name: string, value: string) => name + '"' + mask(value.replace(/^"|"$/g, "")) + '"',
    );
  }
  // the longest first, so a secret that holds another is masked whole
  for (const s of [...secrets].filter((x): x is string => !!x).sort((a, b) => b.length - a.length))
    text = text.split(s).join(mask(s));
  return text;
}

/** The gateway key the window holds now (masked in every diagnostic text). */
export const currentGatewayKey = (): string => useSettingsStore.getState().varnApiKey;

// --- profile and gateway key ---------------------------------------------------------------

async function readProfile(token: string): Promise<UserProfile | null> {
  const res = await httpRequest(getOidcAuthority() + "api/me", {
    headers: { Authorization: "Bearer " + token, Accept: "application/json" },
  });
  if (res.status !== 200) {
    console.warn(
      "[auth] fetchProfile /api/me returned " + res.status + ": " + maskSecrets(res.body, [token]).slice(0, 200),
    );
    return null;
  }
  const body: unknown = JSON.parse(res.body);
  if (!isRec(body)) throw new Error("profile answer is not an object");
  console.warn("[auth] fetchProfile /api/me keys: " + Object.keys(body).join(", "));
  const profile = normaliseProfile(body);
  if (profile.agentId !== undefined || profile.agentCode !== undefined)
    console.debug(`[auth] fetchProfile: agentId="${profile.agentId ?? ""}" agentCode="${profile.agentCode ?? ""}"`);
  else console.debug("[auth] fetchProfile: no agent fields found in /api/me response");
  if (await isAuthenticated()) {
    await saveSetting("AGENT_ID", profile.agentCode ?? profile.agentId ?? "").catch(() => undefined);
  }
  return profile;
}

/** The signed-in user's profile, or null. */
export async function fetchProfile(): Promise<UserProfile | null> {
  const token = await getAccessToken();
  if (!token) return null;
  try {
    return await withTimeLimit(readProfile(token), PROFILE_LIMIT_MS, "fetchProfile timeout");
  } catch (e) {
    console.warn("[auth] fetchProfile failed:", errorText(e));
    return null;
  }
}

const varnKeyUrl = (issue: boolean) =>
  getOidcAuthority() + "api/account/varn-key?app=vhx" + (issue ? "&issue=true" : "");

/** The gateway key of the signed-in user, or null. */
export async function fetchVarnKey(options: { issue?: boolean } = {}): Promise<string | null> {
  const token = await getAccessToken();
  if (!token) {
    console.warn("[auth] fetchVarnKey: no access token available");
    return null;
  }
  const url = varnKeyUrl(options.issue === true);
  console.warn("[auth] fetchVarnKey: calling " + url);
  try {
    const res = await httpRequest(url, { headers: { Authorization: "Bearer " + token, Accept: "application/json" } });
    if (res.status !== 200) {
      console.warn("[auth] fetchVarnKey returned " + res.status);
      return null;
    }
    const key = (JSON.parse(res.body) as Rec | null)?.varnKey;
    return typeof key === "string" && key !== "" ? key : null;
  } catch (e) {
    console.warn("[auth] fetchVarnKey failed:", errorText(e));
    return null;
  }
}

export interface VarnKeyProbe {
  url: string;
  hasToken: boolean;
  status: number;
  bodyPreview: string;
  parsedVarnKeyPrefix: string | null;
  error?: string;
}

export async function probeVarnKeyEndpoint(): Promise<VarnKeyProbe> {
  const url = varnKeyUrl(false);
  const token = await getAccessToken();
  if (!token)
    return { url, hasToken: false, status: 0, bodyPreview: "", parsedVarnKeyPrefix: null, error: "no access token" };
  try {
    const res = await httpRequest(url, { headers: { Authorization: "Bearer " + token, Accept: "application/json" } });
    let key: string | null = null;
    try {
      const k = (JSON.parse(res.body) as Rec | null)?.varnKey;
      if (typeof k === "string" && k !== "") key = k;
    } catch {
      // not JSON: no key to note
    }
    return {
      url,
      hasToken: true,
      status: res.status,
      bodyPreview: maskSecrets(res.body, [key, token, currentGatewayKey()]).slice(0, 500),
      parsedVarnKeyPrefix: key === null ? null : `(${key.length} characters)`,
    };
  } catch (e) {
    return {
      url,
      hasToken: true,
      status: 0,
      bodyPreview: "",
      parsedVarnKeyPrefix: null,
      error: maskSecrets(errorText(e), [token]),
    };
  }
}

export interface ProfileProbe {
  url: string;
  hasToken: boolean;
  status: number;
  topLevelKeys: string[];
  agentIdFound: string;
  agentCodeFound: string;
  bodyPreview: string;
  error?: string;
}

export async function probeProfileEndpoint(): Promise<ProfileProbe> {
  const url = getOidcAuthority() + "api/me";
  const empty = { url, status: 0, topLevelKeys: [], agentIdFound: "", agentCodeFound: "", bodyPreview: "" };
  const token = await getAccessToken();
  if (!token) return { ...empty, hasToken: false, error: "no access token" };
  try {
    const res = await httpRequest(url, { headers: { Authorization: "Bearer " + token, Accept: "application/json" } });
    let body: Rec = {};
    try {
      const parsed: unknown = JSON.parse(res.body);
      if (isRec(parsed)) body = parsed;
    } catch {
      // the preview still shows what came
    }
    const sub = (name: string): Rec | null => (isRec(body[name]) ? (body[name] as Rec) : null);
    return {
      url,
      hasToken: true,
      status: res.status,
      topLevelKeys: Object.keys(body),
      agentIdFound:
        firstText(body, "agentId", "agent_id", "AgentId") ??
        firstText(sub("agent"), "id") ??
        firstText(sub("assignedAgent"), "id") ??
        "",
      agentCodeFound:
        firstText(body, "agentCode", "agent_code", "AgentCode") ??
        firstText(sub("agent"), "code") ??
        firstText(sub("agentProfile"), "agentCode") ??
        "",
      bodyPreview: maskSecrets(res.body, [token, currentGatewayKey()]).slice(0, 800),
    };
  } catch (e) {
    return { ...empty, hasToken: true, error: maskSecrets(errorText(e), [token]) };
  }
}
