// The maker's OpenID Connect service: "connect/authorize" (consent scripted by the test) and
// "connect/token" (authorization code with PKCE S256, rotating refresh tokens, optionally with
// reuse detection). Access and refresh tokens are opaque; the id token is an unsigned JWT.
import { HOSTS, answer, base64url, json, randomToken, sha256base64url } from "./http.mjs";

export const CLIENT_ID = "vhx-desktop";
export const REDIRECT_URI = "tolmar-vhx://oauth/callback";
export const SCOPES = ["openid", "profile", "email", "roles", "customer_info", "offline_access"];
export const ISSUER = `https://${HOSTS.web}/`;
const CODE_LIFETIME_MS = 60_000;
const VERIFIER = /^[A-Za-z0-9._~-]{43,128}$/;
const CHALLENGE = /^[A-Za-z0-9_-]{43}$/;

export function identityProvider(world, routes, options) {
  const codes = new Map(); // code -> grant
  const refreshTokens = new Map(); // token -> {sub, clientId, used, revoked, grant}
  const accessTokens = new Map(); // token -> {sub, expiresAt, revoked}
  const consents = [];

  const idp = {
    /** Seconds of every access token unless the account says otherwise. */
    expiresIn: options.expiresIn ?? 3600,
    accessTokenLength: options.accessTokenLength ?? 64,
    /**
     * What a rotated refresh token presented again does: "refuse" (400 invalid_grant, the newest
     * tokens stay) or "revoke" (the reuse is taken for theft, RFC 9700 §4.14.2: every token of
     * the grant is revoked, so the holder of the newest tokens is signed out too).
     */
    onReuse: options.onReuse ?? "refuse",
    /** Each reuse of a rotated refresh token: {at, sub, revoked}. */
    reuses: [],
    /** Each authorize request: {at, params (pairs in order), problems, consent, redirect}. */
    authorizations: [],
    /** Each token answer with status 200: {at, grant ("authorization_code" or "refresh_token"), sub, access_token, refresh_token, id_token, expires_in}. */
    issued: [],
    /**
     * The consent of the next authorize request (later ones queue up); without one the default
     * account approves. Members: account (an account or its sub), error and errorDescription
     * (denied), state (answered in place of the request's), iss (text; null leaves it out),
     * omit (a list of callback parameters to leave out), claims (laid over the id token's).
     */
    consent(c = {}) {
      consents.push(c);
    },
    /** The holder of a live access token, or null. */
    accessTokenHolder(token) {
      const t = accessTokens.get(token);
      if (!t || t.revoked || Date.now() >= t.expiresAt) return null;
      return world.accounts.get(t.sub) ?? null;
    },
    /** Ends every token of an account (or of everyone): later refreshes answer invalid_grant. */
    revokeTokens(sub) {
      for (const m of [refreshTokens, accessTokens])
        for (const t of m.values()) if (!sub || t.sub === sub) t.revoked = true;
    },
    refreshTokenState(token) {
      const t = refreshTokens.get(token);
      return t ? (t.revoked ? "revoked" : t.used ? "used" : "live") : "unknown";
    },
  };
  world.idp = idp;

  const accountOf = (ref) => {
    if (!ref) return world.account;
    return typeof ref === "string" ? world.accounts.get(ref) : ref;
  };

  const issueTokens = (grant, sub, { kind, nonce, claims, scope }) => {
    const account = world.accounts.get(sub);
    const expiresIn = account?.expiresIn ?? idp.expiresIn;
    const access = randomToken(idp.accessTokenLength, "at_");
    accessTokens.set(access, { sub, expiresAt: Date.now() + expiresIn * 1000, revoked: false, grant });
    const out = { access_token: access, token_type: "Bearer", expires_in: expiresIn, scope: scope.join(" ") };
    if (scope.includes("offline_access")) {
      out.refresh_token = randomToken(48, "rt_");
      refreshTokens.set(out.refresh_token, { sub, clientId: CLIENT_ID, used: false, revoked: false, grant, scope });
    }
    if (scope.includes("openid")) {
      const now = Math.floor(Date.now() / 1000);
      const payload = { iss: ISSUER, aud: CLIENT_ID, sub, email: account?.email, iat: now, exp: now + expiresIn };
      if (nonce !== undefined) payload.nonce = nonce;
      out.id_token = `${base64url({ alg: "none", typ: "JWT" })}.${base64url({ ...payload, ...(claims ?? {}) })}.`;
    }
    grant.tokens.push(access, out.refresh_token);
    idp.issued.push({ at: Date.now(), grant: kind, sub, ...out });
    return json(200, out, { "Cache-Control": "no-store", Pragma: "no-cache" });
  };

  const tokenError = (status, error, description) =>
    json(status, { error, error_description: description }, { "Cache-Control": "no-store", Pragma: "no-cache" });

  const revokeGrant = (grant) => {
    for (const t of grant.tokens) {
      const rec = accessTokens.get(t) ?? refreshTokens.get(t);
      if (rec) rec.revoked = true;
    }
  };

  const hosts = new Set([HOSTS.web, HOSTS.www]);

  routes.push({
    method: "GET",
    hosts,
    path: "/connect/authorize",
    handle(entry) {
      const params = [...new URLSearchParams(entry.rawQuery)];
      const p = Object.fromEntries(params);
      const record = { at: Date.now(), params, problems: [], consent: null, redirect: null };
      idp.authorizations.push(record);
      // without a known client and its registered redirect nothing may be redirected
      if (p.client_id !== CLIENT_ID) {
        record.problems.push("client_id");
        return answer(400, "unknown client", { "Content-Type": "text/plain" });
      }
      if (p.redirect_uri !== REDIRECT_URI) {
        record.problems.push("redirect_uri");
        return answer(400, "redirect_uri is not registered for this client", { "Content-Type": "text/plain" });
      }
      const scope = (p.scope ?? "").split(" ").filter(Boolean);
      if (p.response_type !== "code") record.problems.push("response_type");
      if (!scope.includes("openid") || scope.some((s) => !SCOPES.includes(s))) record.problems.push("scope");
      if (p.code_challenge_method !== "S256") record.problems.push("code_challenge_method");
      if (!CHALLENGE.test(p.code_challenge ?? "")) record.problems.push("code_challenge");
      if (!p.state) record.problems.push("state");
      if (!p.nonce) record.problems.push("nonce");

      const consent = consents.shift() ?? {};
      record.consent = consent;
      const back = new URLSearchParams();
      if (record.problems.length) {
        back.set(
          "error",
          record.problems[0] === "response_type"
            ? "unsupported_response_type"
            : record.problems[0] === "scope"
              ? "invalid_scope"
              : "invalid_request",
        );
        back.set("error_description", "bad " + record.problems.join(", "));
      } else if (consent.error) {
        back.set("error", consent.error);
        if (consent.errorDescription !== undefined) back.set("error_description", consent.errorDescription);
      } else {
        const account = accountOf(consent.account);
        const code = randomToken(43);
        codes.set(code, {
          code,
          clientId: p.client_id,
          redirectUri: p.redirect_uri,
          challenge: p.code_challenge,
          nonce: p.nonce,
          scope,
          sub: account.sub,
          claims: consent.claims,
          expiresAt: Date.now() + CODE_LIFETIME_MS,
          used: false,
          tokens: [],
        });
        back.set("code", code);
      }
      back.set("state", consent.state ?? p.state ?? "");
      if (consent.iss !== null) back.set("iss", consent.iss ?? ISSUER);
      for (const name of consent.omit ?? []) back.delete(name);
      record.redirect = `${REDIRECT_URI}?${back}`;
      return answer(302, "", { Location: record.redirect, "Cache-Control": "no-store" });
    },
  });

  routes.push({
    method: "POST",
    hosts,
    path: "/connect/token",
    handle(entry) {
      if (!/^application\/x-www-form-urlencoded\b/i.test(entry.header("content-type") ?? ""))
        return tokenError(400, "invalid_request", "the body must be application/x-www-form-urlencoded");
      const f = entry.form;
      if (f.client_id !== CLIENT_ID) return tokenError(401, "invalid_client", "unknown client");

      if (f.grant_type === "authorization_code") {
        const grant = codes.get(f.code ?? "");
        if (!grant) return tokenError(400, "invalid_grant", "unknown authorization code");
        if (grant.used) {
          // a code presented twice: whatever it gave is withdrawn
          revokeGrant(grant);
          return tokenError(400, "invalid_grant", "authorization code already used");
        }
        // one presentation uses the code up, whether or not the rest checks out
        grant.used = true;
        if (Date.now() >= grant.expiresAt) return tokenError(400, "invalid_grant", "authorization code expired");
        if (grant.clientId !== f.client_id) return tokenError(400, "invalid_grant", "code issued to another client");
        if (f.redirect_uri !== grant.redirectUri)
          return tokenError(400, "invalid_grant", "redirect_uri does not match");
        if (f.code_verifier === undefined) return tokenError(400, "invalid_request", "code_verifier missing");
        if (!VERIFIER.test(f.code_verifier) || sha256base64url(f.code_verifier) !== grant.challenge)
          return tokenError(400, "invalid_grant", "PKCE verification failed");
        return issueTokens(grant, grant.sub, {
          kind: "authorization_code",
          nonce: grant.nonce,
          claims: grant.claims,
          scope: grant.scope,
        });
      }

      if (f.grant_type === "refresh_token") {
        const rt = refreshTokens.get(f.refresh_token ?? "");
        if (!rt || rt.revoked) return tokenError(400, "invalid_grant", "unknown or revoked refresh token");
        if (rt.used) {
          const revoked = idp.onReuse === "revoke";
          idp.reuses.push({ at: Date.now(), sub: rt.sub, revoked });
          if (revoked) revokeGrant(rt.grant);
          return tokenError(400, "invalid_grant", "refresh token already used");
        }
        if (rt.clientId !== f.client_id)
          return tokenError(400, "invalid_grant", "refresh token issued to another client");
        rt.used = true;
        return issueTokens(rt.grant, rt.sub, { kind: "refresh_token", scope: rt.scope });
      }
      return tokenError(400, "unsupported_grant_type", `grant_type ${f.grant_type ?? "(none)"}`);
    },
  });
}
