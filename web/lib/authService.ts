// Sign-in with the maker's OpenID Connect service and the tokens that come with it. The browser
// signs in (authorization code with PKCE), the deep link hands the code back as "oidc-callback",
// and the code is exchanged through `http_request`. The tokens live in the credential store, the
// access token's expiry in local storage. No token value ever reaches a log line or an error.
import { useCallback } from "react";
import { useNavigate } from "react-router";
import { logAuditEvent, logAuditEventFor } from "./auditService";
import { errorText, invoke, listen, type HttpResult, type UnlistenFn } from "./bridge";
import { LOGOUT_RESETS } from "./logoutResets";
import { saveSetting } from "./persistence";
import { CREDENTIALS, deleteCredential, getCredential, getCredentialOrEmpty, storeCredential } from "./credentials";
import { currentUserId, getDb } from "./db";
import { httpRequest, withTimeLimit } from "./http";
import { getOidcAuthority, useSettingsStore } from "@/store/settingsStore";

export const OIDC_CLIENT_ID = "vhx-desktop";
export const OIDC_REDIRECT_URI = "tolmar-vhx://oauth/callback";
export const OIDC_SCOPE = "openid profile email roles customer_info offline_access";

export const EXPIRES_AT_KEY = "vhx_auth_expires_at";
const VERIFIER_KEY = "vhx_oidc_code_verifier";
const STATE_KEY = "vhx_oidc_state";
const NONCE_KEY = "vhx_oidc_nonce";

const CALLBACK_WAIT_S = 300;
const CODE_EXCHANGE_LIMIT_MS = 30_000;
// A refresh has no limit of its own in the native request; a hung one must not hang every caller.
const REFRESH_LIMIT_MS = 30_000;
const ON_DEMAND_WINDOW_MS = 60_000;
const RENEW_INTERVAL_MS = 60_000;
const RENEW_WINDOW_MS = 120_000;
const RENEW_GIVE_UP = 5;

export interface TokenResponse {
  access_token: string;
  expires_in: number;
  refresh_token?: string;
  id_token?: string;
  [member: string]: unknown;
}

export type IdTokenClaims = Record<string, unknown>;

const tokenEndpoint = () => getOidcAuthority() + "connect/token";
const authorizeEndpoint = () => getOidcAuthority() + "connect/authorize";
const authorityHost = () => new URL(getOidcAuthority()).host;

// --- random values and PKCE ----------------------------------------------------------------

function hex(bytes: Uint8Array): string {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

function base64url(bytes: Uint8Array): string {
  let s = "";
  for (const b of bytes) s += String.fromCharCode(b);
  return btoa(s).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function randomBytes(n: number): Uint8Array {
  return crypto.getRandomValues(new Uint8Array(n));
}

/** The S256 code challenge of a verifier: base64url of the SHA-256 digest of its ASCII bytes. */
export async function codeChallengeOf(verifier: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier));
  return base64url(new Uint8Array(digest));
}

function form(params: ReadonlyArray<readonly [string, string]>): string {
  return new URLSearchParams(params as [string, string][]).toString();
}

// --- the callback wait ---------------------------------------------------------------------

let cancelHook: ((reason?: string) => void) | null = null;

function waitForOidcCallback(state: string, seconds: number): Promise<string> {
  return new Promise<string>((resolve, reject) => {
    let done = false;
    let unlisten: UnlistenFn | null = null;
    const finish = (outcome: { url: string } | { error: string }) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      if (cancelHook === hook) cancelHook = null;
      if (unlisten) void unlisten().catch(() => undefined);
      if ("url" in outcome) resolve(outcome.url);
      else reject(new Error(outcome.error));
    };
    const hook = (reason?: string) => finish({ error: reason ?? "OIDC callback cancelled" });

    listen<unknown>("oidc-callback", (event) => {
      const payload = event.payload;
      if (typeof payload !== "string") return;
      let url: URL;
      try {
        url = new URL(payload);
      } catch {
        return;
      }
      // callbacks of other or older attempts are not ours
      if (url.searchParams.get("state") === state) finish({ url: payload });
    }).then(
      (un) => {
        if (done) void un().catch(() => undefined);
        else unlisten = un;
      },
      (e) => finish({ error: "Failed to listen for OIDC callback: " + errorText(e) }),
    );
    cancelHook = hook;
    const timer = setTimeout(() => finish({ error: "OIDC callback timed out" }), seconds * 1000);
  });
}

/** Ends a pending callback wait of this window. */
export function cancelLogin(): void {
  cancelHook?.("OIDC callback cancelled by user");
}

// --- token answers and the id token ---------------------------------------------------------

function decodeJwtPayload(token: string): IdTokenClaims | null {
  const parts = token.split(".");
  if (parts.length !== 3) return null;
  const b64 = parts[1].replace(/-/g, "+").replace(/_/g, "/");
  const padded = b64 + "=".repeat((4 - (b64.length % 4)) % 4);
  const bin = atob(padded);
  const bytes = Uint8Array.from(bin, (c) => c.charCodeAt(0));
  const value: unknown = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
  if (typeof value !== "object" || value === null || Array.isArray(value)) throw new Error("payload is not an object");
  return value as IdTokenClaims;
}

// The token comes straight from the token endpoint over TLS, so its signature is not checked.
function validateIdToken(token: string, expectedNonce: string | null): void {
  let claims: IdTokenClaims | null;
  try {
    claims = decodeJwtPayload(token);
  } catch (e) {
    throw new Error("OIDC id_token rejected: payload unreadable (" + errorText(e) + ")");
  }
  if (!claims) throw new Error("OIDC id_token rejected: not three dot-separated parts");
  let issHost: string | null = null;
  try {
    issHost = typeof claims.iss === "string" ? new URL(claims.iss).host : null;
  } catch {
    issHost = null;
  }
  if (issHost !== authorityHost()) throw new Error('OIDC id_token rejected: "iss" claim does not name the authority');
  const aud = claims.aud;
  if (!(aud === OIDC_CLIENT_ID || (Array.isArray(aud) && aud.includes(OIDC_CLIENT_ID))))
    throw new Error('OIDC id_token rejected: "aud" claim does not name ' + OIDC_CLIENT_ID);
  if (typeof claims.exp !== "number" || !(claims.exp * 1000 > Date.now()))
    throw new Error('OIDC id_token rejected: "exp" claim missing or in the past');
  if (expectedNonce !== null && (typeof claims.nonce !== "string" || claims.nonce !== expectedNonce))
    throw new Error("OIDC nonce mismatch — possible id_token replay, aborting");
}

function parseTokenResponse(answer: HttpResult, grant: string): TokenResponse {
  if (answer.status !== 200) {
    let detail: string;
    try {
      const j = JSON.parse(answer.body) as Record<string, unknown>;
      const desc = j?.error_description;
      detail = String(j?.error) + (desc !== undefined && desc !== null ? " — " + String(desc) : "");
    } catch {
      detail = "Token endpoint returned " + answer.status + ": " + answer.body.slice(0, 200);
    }
    throw new Error("Token exchange failed (" + grant + "): " + detail);
  }
  let parsed: unknown;
  try {
    parsed = JSON.parse(answer.body);
  } catch (e) {
    throw new Error("Token endpoint returned non-JSON body: " + errorText(e) + "; body=" + answer.body.slice(0, 200));
  }
  const r = parsed as Partial<TokenResponse> | null;
  if (
    !r ||
    typeof r !== "object" ||
    typeof r.access_token !== "string" ||
    !r.access_token ||
    typeof r.expires_in !== "number"
  )
    throw new Error("Token response missing access_token or expires_in");
  return r as TokenResponse;
}

const TOKEN_HEADERS = { "Content-Type": "application/x-www-form-urlencoded", Accept: "application/json" };

async function exchangeAuthorizationCode(code: string, verifier: string): Promise<TokenResponse> {
  const body = form([
    ["grant_type", "authorization_code"],
    ["code", code],
    ["redirect_uri", OIDC_REDIRECT_URI],
    ["client_id", OIDC_CLIENT_ID],
    ["code_verifier", verifier],
  ]);
  const answer = await withTimeLimit(
    httpRequest(tokenEndpoint(), { method: "POST", headers: TOKEN_HEADERS, body }),
    CODE_EXCHANGE_LIMIT_MS,
    "Token endpoint timed out after 30s",
  );
  return parseTokenResponse(answer, "authorization_code");
}

// --- sign-in -------------------------------------------------------------------------------

function removeSignInItems(): void {
  for (const key of [VERIFIER_KEY, STATE_KEY, NONCE_KEY]) {
    try {
      sessionStorage.removeItem(key);
    } catch {
      // storage unavailable: nothing was written either
    }
  }
}

/** Signs in through the system browser and stores the tokens; throws with the failure's text. */
export async function login(): Promise<void> {
  try {
    const verifier = base64url(randomBytes(32));
    const state = hex(randomBytes(32));
    const nonce = hex(randomBytes(32));
    const challenge = await codeChallengeOf(verifier);
    sessionStorage.setItem(VERIFIER_KEY, verifier);
    sessionStorage.setItem(STATE_KEY, state);
    sessionStorage.setItem(NONCE_KEY, nonce);

    const url =
      authorizeEndpoint() +
      "?" +
      form([
        ["client_id", OIDC_CLIENT_ID],
        ["redirect_uri", OIDC_REDIRECT_URI],
        ["response_type", "code"],
        ["scope", OIDC_SCOPE],
        ["state", state],
        ["nonce", nonce],
        ["code_challenge", challenge],
        ["code_challenge_method", "S256"],
      ]);

    const callback = waitForOidcCallback(state, CALLBACK_WAIT_S);
    const cancelThisWait = cancelHook;
    // a failure before the wait is awaited must not surface as an unhandled rejection
    callback.catch(() => undefined);
    try {
      await invoke("oidc_open_browser", { url });
    } catch (e) {
      const text = errorText(e);
      cancelThisWait?.(text);
      throw new Error(text);
    }
    const query = new URL(await callback).searchParams;

    if (query.has("error")) {
      const desc = query.get("error_description");
      throw new Error("OIDC authorization error: " + query.get("error") + (desc ? " — " + desc : ""));
    }
    const code = query.get("code");
    const gotState = query.get("state");
    if (!code) throw new Error('OIDC callback missing "code" parameter');
    if (!gotState) throw new Error('OIDC callback missing "state" parameter');
    if (gotState !== state) throw new Error("OIDC state mismatch — possible CSRF, aborting");
    const iss = query.get("iss");
    if (iss !== null) {
      let issHost: string;
      try {
        issHost = new URL(iss).host;
      } catch {
        throw new Error('OIDC callback has malformed "iss" parameter, aborting');
      }
      const expected = authorityHost();
      if (issHost !== expected)
        throw new Error(`OIDC issuer mismatch (got "${issHost}", expected "${expected}"), aborting`);
    }

    const tokens = await exchangeAuthorizationCode(code, verifier);
    if (tokens.id_token !== undefined && tokens.id_token !== null) validateIdToken(String(tokens.id_token), nonce);
    await storeSignInTokens(tokens);
  } finally {
    removeSignInItems();
  }
}

/**
 * Stores the tokens of a sign-in and audits it for the id token's subject, waiting for both: the
 * sign-in's audit row is written before anything that follows can replace the page.
 */
export async function storeSignInTokens(tokens: TokenResponse): Promise<void> {
  await persistTokens(tokens);
  let subject: string | null = null;
  try {
    subject = await currentSubject();
  } catch {
    subject = null;
  }
  if (subject) await logAuditEventFor(subject, "auth", "auth.login.success");
}

/** Stores the tokens and the access token's expiry. */
export async function persistTokens(tokens: TokenResponse): Promise<void> {
  await storeCredential(CREDENTIALS.accessToken, tokens.access_token);
  const stored = (await getCredentialOrEmpty(CREDENTIALS.accessToken)) !== "";
  console.debug("[auth] persistTokens: AUTH_TOKEN stored=" + stored);

  let warned = false;
  if (typeof tokens.refresh_token === "string" && tokens.refresh_token) {
    let readBack = "";
    try {
      await storeCredential(CREDENTIALS.refreshToken, tokens.refresh_token);
      readBack = await getCredentialOrEmpty(CREDENTIALS.refreshToken);
    } catch (e) {
      console.warn("[auth] persistTokens: REFRESH_TOKEN write failed:", errorText(e));
    }
    if (!readBack) {
      console.warn(
        "[auth] persistTokens: REFRESH_TOKEN write verification failed — next silent renew will likely force re-auth",
      );
      useSettingsStore.getState().setSessionWarning(true);
      warned = true;
    }
  }
  if (typeof tokens.id_token === "string" && tokens.id_token) {
    try {
      await storeCredential(CREDENTIALS.idToken, tokens.id_token);
    } catch (e) {
      console.warn("[auth] persistTokens: ID_TOKEN write failed:", errorText(e));
    }
  }
  localStorage.setItem(EXPIRES_AT_KEY, String(Date.now() + tokens.expires_in * 1000));
  console.debug("[auth] persistTokens: expires_in=" + tokens.expires_in + "s");
  if (!warned) useSettingsStore.getState().setSessionWarning(false);
}

// --- refresh -------------------------------------------------------------------------------

/** Removes the stored tokens and their expiry, and marks the window signed out. */
export async function clearStoredTokens(): Promise<void> {
  for (const name of [CREDENTIALS.accessToken, CREDENTIALS.refreshToken, CREDENTIALS.idToken]) {
    try {
      await deleteCredential(name);
    } catch (e) {
      console.warn(`[auth] delete ${name} failed:`, errorText(e));
    }
  }
  localStorage.removeItem(EXPIRES_AT_KEY);
  try {
    useSettingsStore.setState({ isConnectedToTolmar: false });
    useSettingsStore.getState().setVarnApiKey("");
  } catch (e) {
    console.warn("[auth] clear store state failed:", errorText(e));
  }
}

async function refreshOnce(): Promise<void> {
  const refreshToken = await getCredential(CREDENTIALS.refreshToken);
  if (!refreshToken) throw new Error("No refresh token available — login required");
  let answer: HttpResult;
  try {
    answer = await httpRequest(tokenEndpoint(), {
      method: "POST",
      headers: TOKEN_HEADERS,
      body: form([
        ["grant_type", "refresh_token"],
        ["refresh_token", refreshToken],
        ["client_id", OIDC_CLIENT_ID],
      ]),
    });
  } catch (e) {
    throw new Error("Refresh request failed: " + errorText(e));
  }
  if (answer.status !== 200) {
    const rejected = "Refresh rejected (" + answer.status + "): " + answer.body.slice(0, 300);
    // Only the token endpoint's verdict on the grant ends the session; a busy or failing server,
    // a rate limit or a proxy error says nothing about the tokens.
    if (answer.status !== 400 && answer.status !== 401) throw new Error(rejected);
    // Both windows renew the same tokens: a rotation by the other one makes ours stale.
    const now = await getCredentialOrEmpty(CREDENTIALS.refreshToken);
    if (now && now !== refreshToken) {
      console.warn("[auth] refresh rejected after another window rotated the tokens; keeping its tokens");
      return;
    }
    await clearStoredTokens();
    throw new Error(rejected);
  }
  const tokens = parseTokenResponse(answer, "refresh_token");
  if (tokens.id_token !== undefined && tokens.id_token !== null) validateIdToken(String(tokens.id_token), null);
  await persistTokens(tokens);
}

let refreshing: Promise<void> | null = null;

/**
 * Renews the tokens with the refresh-token grant. Callers of one window share one request; the
 * shared wait ends after 30 s, after which the next caller starts a new one.
 */
export function refreshTokens(): Promise<void> {
  if (refreshing) return refreshing;
  const run = withTimeLimit(refreshOnce(), REFRESH_LIMIT_MS, "Refresh request timed out after 30s");
  refreshing = run;
  run
    .then(
      () => undefined,
      () => undefined,
    )
    .finally(() => {
      if (refreshing === run) refreshing = null;
    });
  return run;
}

// --- reading the tokens --------------------------------------------------------------------

/** The access token, renewed when it is within 60 s of expiry; null when there is none. */
export async function getAccessToken(): Promise<string | null> {
  const token = await getCredential(CREDENTIALS.accessToken);
  if (!token) {
    console.warn("[auth] getAccessToken: AUTH_TOKEN not found in keychain");
    return null;
  }
  const raw = localStorage.getItem(EXPIRES_AT_KEY);
  const expiresAt = raw === null ? NaN : Number(raw);
  if (raw === null || !Number.isFinite(expiresAt) || raw.trim() === "") {
    console.warn(
      raw === null
        ? "[auth] getAccessToken: no EXPIRES_AT, attempting one-shot refresh"
        : "[auth] getAccessToken: EXPIRES_AT is NaN, attempting one-shot refresh",
    );
    try {
      await refreshTokens();
      return await getCredential(CREDENTIALS.accessToken);
    } catch (e) {
      console.warn("[auth] getAccessToken: refresh failed, returning stored token as-is:", errorText(e));
      return token;
    }
  }
  if (Date.now() >= expiresAt - ON_DEMAND_WINDOW_MS) {
    console.debug("[auth] getAccessToken: token near expiry, refreshing...");
    try {
      await refreshTokens();
      return await getCredential(CREDENTIALS.accessToken);
    } catch (e) {
      console.error("[auth] on-demand refresh failed:", errorText(e));
      return null;
    }
  }
  return token;
}

/** Whether an access token is stored. */
export async function isAuthenticated(): Promise<boolean> {
  return (await getCredentialOrEmpty(CREDENTIALS.accessToken)) !== "";
}

/** The claims of the stored id token, or null. */
export async function getIdTokenClaims(): Promise<IdTokenClaims | null> {
  const token = await getCredential(CREDENTIALS.idToken);
  if (!token) return null;
  try {
    return decodeJwtPayload(token);
  } catch (e) {
    console.error("[auth] Failed to parse id_token:", errorText(e));
    return null;
  }
}

/** The id token's subject, or null. */
export async function currentSubject(): Promise<string | null> {
  const sub = (await getIdTokenClaims())?.sub;
  return typeof sub === "string" && sub !== "" ? sub : null;
}

// --- the local data's owner ----------------------------------------------------------------

const USER_TABLES = ["conversations", "messages", "knowledge_docs", "lab_results", "analytics_events"];

/**
 * Makes the id token's subject the settings row "USER_ID". The rows of the local user tables move
 * to the new subject only when the stored "USER_EMAIL" is the token's e-mail: the same person under
 * a new subject. Another person's rows keep their owner. Never throws.
 */
export async function syncUserIdFromIdToken(): Promise<void> {
  try {
    const claims = await getIdTokenClaims();
    const sub = claims?.sub;
    if (typeof sub !== "string" || sub === "") return;
    const db = await getDb();
    const stored = await currentUserId(db);
    if (stored === sub) return;
    if (stored !== "") {
      const emails = await db.select<{ value: string | null }>("SELECT value FROM settings WHERE key = 'USER_EMAIL'");
      const storedEmail = emails[0]?.value ?? "";
      const email = typeof claims?.email === "string" ? claims.email : "";
      if (storedEmail !== "" && storedEmail === email) {
        for (const table of USER_TABLES)
          await db.execute("UPDATE " + table + " SET user_id = $1 WHERE user_id = $2", [sub, stored]);
      } else {
        console.warn("[auth] syncUserIdFromIdToken: another account signed in; its rows stay with their owner");
      }
    }
    await db.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ($1, $2)", ["USER_ID", sub]);
  } catch (e) {
    console.warn("[auth] syncUserIdFromIdToken failed:", errorText(e));
  }
}

// --- silent renewal ------------------------------------------------------------------------

let renewTimer: ReturnType<typeof setInterval> | null = null;
let renewFailures = 0;

async function renewTick(): Promise<void> {
  const raw = localStorage.getItem(EXPIRES_AT_KEY);
  const expiresAt = raw === null || raw.trim() === "" ? NaN : Number(raw);
  if (!Number.isFinite(expiresAt)) return;
  if (renewFailures > 0) {
    const skip = 1 - 1 / 2 ** Math.min(renewFailures, 5);
    if (Math.random() < skip) return;
  }
  if (Date.now() < expiresAt - RENEW_WINDOW_MS) return;
  try {
    await refreshTokens();
    console.debug("[auth] silent renew OK");
    renewFailures = 0;
  } catch (e) {
    renewFailures++;
    console.error("[auth] silent renew failed (attempt " + renewFailures + "):", errorText(e));
    if (renewFailures >= RENEW_GIVE_UP) {
      console.error("[auth] silent renew giving up — user must re-authenticate");
      stopSilentRenewTimer();
      try {
        useSettingsStore.getState().setSessionWarning(true);
      } catch (err) {
        console.warn("[auth] surface sessionWarning failed:", errorText(err));
      }
    }
  }
}

/** Starts the window's renewal timer (every 60 s) unless it runs. */
export function startSilentRenewTimer(): void {
  if (renewTimer !== null) return;
  renewFailures = 0;
  renewTimer = setInterval(() => void renewTick(), RENEW_INTERVAL_MS);
}

export function stopSilentRenewTimer(): void {
  if (renewTimer === null) return;
  clearInterval(renewTimer);
  renewTimer = null;
}

// --- logout --------------------------------------------------------------------------------

/** Stops renewal and deletes the tokens, the expiry and the gateway key. */
export async function logout(): Promise<void> {
  stopSilentRenewTimer();
  await clearStoredTokens();
  try {
    const { OidcClient, WebStorageStateStore } = await import("oidc-client-ts");
    const client = new OidcClient({
      authority: getOidcAuthority(),
      client_id: OIDC_CLIENT_ID,
      redirect_uri: OIDC_REDIRECT_URI,
      response_type: "code",
      scope: OIDC_SCOPE,
      stateStore: new WebStorageStateStore({ store: sessionStorage }),
    });
    await client.clearStaleState();
  } catch (e) {
    console.warn("[auth] clearStaleState on logout failed:", errorText(e));
  }
}

// --- profile ---------------------------------------------------------------------------------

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

// --- ending a session ------------------------------------------------------------------------

/**
 * Ends the session for the whole window: the audit row, the tokens, the gateway key, the stores'
 * in-memory user data, then the sign-in route. Each step's failure is logged and the next runs.
 * Saved preferences, provider-key credentials and the database's settings rows stay.
 */
export async function performLogout(navigate: (to: string, options?: { replace?: boolean }) => void): Promise<void> {
  try {
    await logAuditEvent("auth", "auth.logout");
  } catch {
    // the audit never fails its caller
  }
  try {
    await logout();
  } catch (e) {
    console.warn("[performLogout] authService.logout failed:", errorText(e));
  }
  try {
    await deleteCredential("VARN_API_KEY");
  } catch (e) {
    console.warn("[performLogout] keychain purge failed:", errorText(e));
  }
  for (const reset of LOGOUT_RESETS) {
    try {
      await reset();
    } catch (e) {
      console.warn("[performLogout] store reset failed:", errorText(e));
    }
  }
  try {
    const settings = useSettingsStore.getState();
    settings.setConnectedToTolmar(false);
    settings.setVarnApiKey("");
    useSettingsStore.setState({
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
    });
  } catch (e) {
    console.warn("[performLogout] settings reset failed:", errorText(e));
  }
  navigate("/onboarding", { replace: true });
}

/** The logout action; the hook needs the router. */
export function usePerformLogout(): () => Promise<void> {
  const navigate = useNavigate();
  return useCallback(() => performLogout(navigate), [navigate]);
}

/** An action that opens the logout confirmation. */
export function useRequestLogout(): () => void {
  return useCallback(() => useSettingsStore.getState().setShowLogoutConfirm(true), []);
}
