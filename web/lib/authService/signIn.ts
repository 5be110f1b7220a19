// Sign-in with the maker's OpenID Connect service: the browser signs in (authorization code with
// PKCE), the deep link hands the code back as "oidc-callback", and the code is exchanged through
// `http_request`. The sign-in's tokens are stored and audited before it answers.
import { logAuditEventFor } from "../auditService";
import { errorText, invoke, listen, type UnlistenFn } from "../bridge";
import { httpRequest, withTimeLimit } from "../http";
import { getOidcAuthority } from "@/store/settingsStore";
import {
  authorityHost,
  OIDC_CLIENT_ID,
  OIDC_REDIRECT_URI,
  OIDC_SCOPE,
  tokenEndpoint,
  form,
  validateIdToken,
  parseTokenResponse,
  TOKEN_HEADERS,
  persistTokens,
  currentSubject,
  decodeJwtPayload,
  type TokenResponse,
} from "./tokens";

const VERIFIER_KEY = "vhx_oidc_code_verifier";
const STATE_KEY = "vhx_oidc_state";
const NONCE_KEY = "vhx_oidc_nonce";

const CALLBACK_WAIT_S = 300;
const CODE_EXCHANGE_LIMIT_MS = 30_000;

const authorizeEndpoint = () => getOidcAuthority() + "connect/authorize";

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
 * Stores the tokens of a sign-in and audits it for the id token's subject, waiting for both. The
 * audit statement leaves in the same turn as the last token write (the subject comes from the
 * answer's id token, read before the tokens are stored), so nothing that runs once the tokens are
 * stored can replace the page before the row is on its way.
 */
export async function storeSignInTokens(tokens: TokenResponse): Promise<void> {
  const fromAnswer = typeof tokens.id_token === "string" ? decodeJwtPayload(tokens.id_token)?.sub : undefined;
  await persistTokens(tokens);
  let subject = typeof fromAnswer === "string" && fromAnswer !== "" ? fromAnswer : null;
  if (subject === null) {
    // an answer without id token keeps the stored one
    try {
      subject = await currentSubject();
    } catch {
      subject = null;
    }
  }
  if (subject) await logAuditEventFor(subject, "auth", "auth.login.success");
}
