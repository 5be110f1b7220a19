// The tokens of a sign-in: the OpenID Connect client's constants, the token answers and the id
// token, storing, refreshing and reading the tokens, and the local data's owner. The tokens live in
// the credential store, the access token's expiry in local storage. No token value ever reaches a
// log line or an error.
import { errorText, type HttpResult } from "../bridge";
import { CREDENTIALS, deleteCredential, getCredential, getCredentialOrEmpty, storeCredential } from "../credentials";
import { currentUserId, getDb } from "../db";
import { httpRequest, withTimeLimit } from "../http";
import { getOidcAuthority, useSettingsStore } from "@/store/settingsStore";

export const OIDC_CLIENT_ID = "vhx-desktop";
export const OIDC_REDIRECT_URI = "tolmar-vhx://oauth/callback";
export const OIDC_SCOPE = "openid profile email roles customer_info offline_access";

export const EXPIRES_AT_KEY = "vhx_auth_expires_at";

// A refresh has no limit of its own in the native request; a hung one must not hang every caller.
const REFRESH_LIMIT_MS = 30_000;
const ON_DEMAND_WINDOW_MS = 60_000;

export interface TokenResponse {
  access_token: string;
  expires_in: number;
  refresh_token?: string;
  id_token?: string;
  [member: string]: unknown;
}

export type IdTokenClaims = Record<string, unknown>;

export const tokenEndpoint = () => getOidcAuthority() + "connect/token";
export const authorityHost = () => new URL(getOidcAuthority()).host;

export function form(params: ReadonlyArray<readonly [string, string]>): string {
  return new URLSearchParams(params as [string, string][]).toString();
}

// --- token answers and the id token ---------------------------------------------------------

export function decodeJwtPayload(token: string): IdTokenClaims | null {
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
export function validateIdToken(token: string, expectedNonce: string | null): void {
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

export function parseTokenResponse(answer: HttpResult, grant: string): TokenResponse {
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

export const TOKEN_HEADERS = { "Content-Type": "application/x-www-form-urlencoded", Accept: "application/json" };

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

// One refresh at a time across the windows: the pages of one origin in one web context share
// their Web Locks, so the window that waits sees the tokens the other one has just stored. A
// rotating token endpoint may treat the reuse of a rotated refresh token as theft and end the
// whole grant, so the two windows must never both present the same one.
const REFRESH_LOCK = "vhx-token-refresh";

export interface RefreshOptions {
  /**
   * Refresh only when the access token ends within this many milliseconds (checked again once
   * this window's turn has come); without it, refresh unless another window renewed the tokens
   * while this one waited.
   */
  ifExpiresWithinMs?: number;
}

function expiresWithin(ms: number): boolean {
  const raw = localStorage.getItem(EXPIRES_AT_KEY);
  const expiresAt = raw === null || raw.trim() === "" ? NaN : Number(raw);
  return !Number.isFinite(expiresAt) || Date.now() >= expiresAt - ms;
}

async function refreshInTurn(options: RefreshOptions, signal: AbortSignal): Promise<void> {
  const locks = typeof navigator === "undefined" ? undefined : navigator.locks;
  // without the Web Locks API each window refreshes on its own
  if (!locks) return refreshOnce();
  const seen = await getCredentialOrEmpty(CREDENTIALS.refreshToken);
  await locks.request(REFRESH_LOCK, { signal }, async () => {
    const now = await getCredentialOrEmpty(CREDENTIALS.refreshToken);
    if (now !== "" && now !== seen) {
      console.debug("[auth] refresh skipped: another window renewed the tokens meanwhile");
      return;
    }
    if (options.ifExpiresWithinMs !== undefined && !expiresWithin(options.ifExpiresWithinMs)) {
      console.debug("[auth] refresh skipped: the stored token is no longer near expiry");
      return;
    }
    // a hung request must not hold the other window's refreshes for ever
    await withTimeLimit(refreshOnce(), REFRESH_LIMIT_MS, "Refresh request timed out after 30s");
  });
}

let refreshing: Promise<void> | null = null;

/**
 * Renews the tokens with the refresh-token grant, one refresh at a time across the windows.
 * Callers of one window share one request; the shared wait ends after 30 s, after which the next
 * caller starts a new one.
 */
export function refreshTokens(options: RefreshOptions = {}): Promise<void> {
  if (refreshing) return refreshing;
  const abort = new AbortController();
  const run = withTimeLimit(
    refreshInTurn(options, abort.signal),
    REFRESH_LIMIT_MS,
    "Refresh request timed out after 30s",
  );
  refreshing = run;
  run
    .then(
      () => undefined,
      // a caller that gave up no longer waits for its turn
      () => abort.abort(),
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
      await refreshTokens({ ifExpiresWithinMs: ON_DEMAND_WINDOW_MS });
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
