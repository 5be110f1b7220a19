// Sign-in and tokens against scripted answers of the token endpoint and callbacks through the
// event hub: the authorize request, callback and token-answer failures with their exact texts,
// the time limits, refresh and its statuses, one refresh for many callers, two windows that
// refresh one at a time against a token endpoint that revokes a grant on reuse (and, without the
// Web Locks API, rotate the same tokens each), silent renewal, and the owner of the local rows.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type TestProgram } from "./bridge";
import { captureConsole, rawDb, tempDataDir } from "./helpers";
import {
  closeServices,
  deferred,
  fakeTimers,
  flush,
  goodClaims,
  idToken,
  json,
  openServices,
  openServiceWindow,
  TOKEN_URL,
  until,
  type ServiceWindow,
  type Web,
} from "./services";

let data: ReturnType<typeof tempDataDir>;
let web: Web;
let program: TestProgram;
let w: ServiceWindow;
let log: ReturnType<typeof captureConsole>;
const SECRETS = ["at-1", "rt-1", "at-2", "rt-2", "at-old", "rt-old", "at-new", "rt-new"];

beforeEach(async () => {
  sessionStorage.clear();
  ({ data, web, program, w } = await openServices());
  log = captureConsole();
});

afterEach(async () => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  log.restore();
  // no token value ever reaches a log line
  for (const line of log.lines) for (const s of SECRETS) expect(line.includes(s), line).toBe(false);
  await closeServices({ program, data });
});

const creds = () => program.credentials.entries;
const oidcItems = () => Object.keys(sessionStorage).filter((k) => k.startsWith("vhx_oidc_"));

async function startLogin(win: ServiceWindow = w) {
  const before = win.bridge.opened.length;
  const done = win.run(() => win.auth.login());
  done.catch(() => undefined);
  await until(() => win.bridge.opened.length > before, "the browser opens");
  const url = new URL(win.bridge.opened[win.bridge.opened.length - 1]);
  return { done, url, state: url.searchParams.get("state") as string, nonce: url.searchParams.get("nonce") as string };
}

const callback = (query: string, win: ServiceWindow = w) =>
  win.bridge.events.emitNative("oidc-callback", "tolmar-vhx://oauth/callback?" + query);

function tokenAnswer(nonce: string, over: Record<string, unknown> = {}) {
  return json(200, {
    access_token: "at-1",
    expires_in: 3600,
    refresh_token: "rt-1",
    id_token: idToken(goodClaims({ nonce })),
    ...over,
  });
}

function expectNothingStored() {
  for (const name of ["AUTH_TOKEN", "REFRESH_TOKEN", "ID_TOKEN"]) expect(creds().has(name), name).toBe(false);
  expect(localStorage.getItem("vhx_auth_expires_at")).toBeNull();
  expect(oidcItems()).toEqual([]);
}

describe("sign-in", () => {
  it("asks the authority with its parameters in order, the RFC 7636 challenge, and stores the tokens", async () => {
    // the verifier is drawn first: the octets of RFC 7636 appendix B
    const rfc = [
      116, 24, 223, 180, 151, 153, 224, 37, 79, 250, 96, 125, 216, 173, 187, 186, 22, 212, 37, 77, 105, 214, 191, 240,
      91, 88, 5, 88, 83, 132, 141, 121,
    ];
    const real = crypto.getRandomValues.bind(crypto);
    let first = true;
    vi.spyOn(crypto, "getRandomValues").mockImplementation(<T extends ArrayBufferView | null>(a: T): T => {
      if (first && a instanceof Uint8Array && a.length === 32) {
        first = false;
        a.set(rfc);
        return a;
      }
      return real(a as Uint8Array) as unknown as T;
    });
    let nonce = "";
    web.on("POST", TOKEN_URL, () => tokenAnswer(nonce));
    const now = Date.now();
    const login = await startLogin();
    nonce = login.nonce;
    const raw = login.url.href;
    expect(raw.startsWith("https://tolmar.example/connect/authorize?")).toBe(true);
    expect([...login.url.searchParams.keys()]).toEqual([
      "client_id",
      "redirect_uri",
      "response_type",
      "scope",
      "state",
      "nonce",
      "code_challenge",
      "code_challenge_method",
    ]);
    expect(raw).toContain("scope=openid+profile+email+roles+customer_info+offline_access");
    expect(raw).toContain("redirect_uri=tolmar-vhx%3A%2F%2Foauth%2Fcallback");
    expect(Object.fromEntries(login.url.searchParams)).toMatchObject({
      client_id: "vhx-desktop",
      response_type: "code",
      code_challenge: "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM",
      code_challenge_method: "S256",
    });
    expect(login.state).toMatch(/^[0-9a-f]{64}$/);
    expect(login.nonce).toMatch(/^[0-9a-f]{64}$/);
    expect(login.nonce).not.toBe(login.state);
    expect(sessionStorage.getItem("vhx_oidc_code_verifier")).toBe("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");

    callback(`code=c-1&state=${login.state}&iss=${encodeURIComponent("https://tolmar.example")}`);
    await login.done;
    const [exchange] = web.requests("POST", TOKEN_URL);
    expect(exchange.headers).toEqual({
      "Content-Type": "application/x-www-form-urlencoded",
      Accept: "application/json",
    });
    expect(exchange.body).toBe(
      "grant_type=authorization_code&code=c-1&redirect_uri=tolmar-vhx%3A%2F%2Foauth%2Fcallback&client_id=vhx-desktop&code_verifier=dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk",
    );
    expect(creds().get("AUTH_TOKEN")).toBe("at-1");
    expect(creds().get("REFRESH_TOKEN")).toBe("rt-1");
    expect(creds().get("ID_TOKEN")).toContain(".");
    const expiry = Number(localStorage.getItem("vhx_auth_expires_at"));
    expect(expiry).toBeGreaterThanOrEqual(now + 3600_000);
    expect(expiry).toBeLessThan(Date.now() + 3600_000 + 1);
    expect(oidcItems()).toEqual([]);
    expect(await w.auth.getIdTokenClaims()).toMatchObject({ sub: "sub-1", email: "ola@example.no" });
  });

  it.each([
    { name: "the answer's id token", stored: null, withIdToken: true, owner: "sub-1" },
    { name: "the stored id token, for an answer without one", stored: "kept", withIdToken: false, owner: "kept" },
  ])(
    "the sign-in's audit row is written once the tokens are stored, for $name",
    async ({ stored, withIdToken, owner }) => {
      if (stored) creds().set("ID_TOKEN", idToken(goodClaims({ sub: stored })));
      let nonce = "";
      web.on("POST", TOKEN_URL, () =>
        withIdToken ? tokenAnswer(nonce) : json(200, { access_token: "at-1", expires_in: 60 }),
      );
      const login = await startLogin();
      nonce = login.nonce;
      callback(`code=c-1&state=${login.state}`);
      await login.done;
      const db = rawDb(data.dbPath);
      const rows = db.prepare("SELECT user_id, category, action, details FROM audit_log").all();
      db.close();
      expect(rows).toEqual([{ user_id: owner, category: "auth", action: "auth.login.success", details: null }]);
    },
  );

  it("a callback of another attempt is ignored; the wait goes on to the matching one", async () => {
    let nonce = "";
    web.on("POST", TOKEN_URL, () => tokenAnswer(nonce));
    const login = await startLogin();
    nonce = login.nonce;
    callback("code=stale&state=" + "0".repeat(64));
    w.bridge.events.emitNative("oidc-callback", 42);
    w.bridge.events.emitNative("oidc-callback", "not a url");
    await flush();
    expect(web.log).toEqual([]);
    callback(`code=c-2&state=${login.state}`);
    await login.done;
    expect(web.requests("POST", TOKEN_URL)[0].body).toContain("code=c-2&");
  });

  const callbackFailures: [string, (state: string) => string, string][] = [
    ["access denied", (s) => `error=access_denied&state=${s}`, "OIDC authorization error: access_denied"],
    [
      "an error with a description",
      (s) => `error=access_denied&error_description=User+said+no&state=${s}`,
      "OIDC authorization error: access_denied — User said no",
    ],
    [
      "an error with an empty description",
      (s) => `error=server_error&error_description=&state=${s}`,
      "OIDC authorization error: server_error",
    ],
    ["no code", (s) => `state=${s}`, 'OIDC callback missing "code" parameter'],
    ["an empty code", (s) => `code=&state=${s}`, 'OIDC callback missing "code" parameter'],
    [
      "an issuer on another port",
      (s) => `code=c&state=${s}&iss=${encodeURIComponent("https://tolmar.example:8443")}`,
      'OIDC issuer mismatch (got "tolmar.example:8443", expected "tolmar.example"), aborting',
    ],
    [
      "an issuer of another host",
      (s) => `code=c&state=${s}&iss=${encodeURIComponent("https://evil.example/")}`,
      'OIDC issuer mismatch (got "evil.example", expected "tolmar.example"), aborting',
    ],
    [
      "a malformed issuer",
      (s) => `code=c&state=${s}&iss=not-a-url`,
      'OIDC callback has malformed "iss" parameter, aborting',
    ],
  ];

  it.each(callbackFailures)(
    "a callback with %s fails with its text and stores nothing",
    async (_label, query, text) => {
      let nonce = "";
      web.on("POST", TOKEN_URL, () => tokenAnswer(nonce));
      const login = await startLogin();
      nonce = login.nonce;
      callback(query(login.state));
      await expect(login.done).rejects.toThrow(new Error(text));
      expectNothingStored();
    },
  );

  type TokenCase = [string, (nonce: string) => ReturnType<typeof json> | string, string | RegExp];
  const tokenFailures: TokenCase[] = [
    [
      "400 with a JSON error",
      () => json(400, { error: "invalid_grant", error_description: "expired" }),
      "Token exchange failed (authorization_code): invalid_grant — expired",
    ],
    [
      "400 with a JSON error only",
      () => json(400, { error: "invalid_client" }),
      "Token exchange failed (authorization_code): invalid_client",
    ],
    [
      "400 with a body that is not JSON",
      () => json(400, "x".repeat(250)),
      "Token exchange failed (authorization_code): Token endpoint returned 400: " + "x".repeat(200),
    ],
    [
      "200 that is not JSON",
      () => json(200, "<html>oops</html>"),
      /^Token endpoint returned non-JSON body: .+; body=<html>oops<\/html>$/,
    ],
    [
      "expires_in as text",
      (n) => tokenAnswer(n, { expires_in: "3600" }),
      "Token response missing access_token or expires_in",
    ],
    [
      "no access token",
      (n) => tokenAnswer(n, { access_token: undefined }),
      "Token response missing access_token or expires_in",
    ],
    ["another nonce", () => tokenAnswer("f".repeat(64)), "OIDC nonce mismatch — possible id_token replay, aborting"],
    [
      "an id token without nonce",
      (n) => tokenAnswer(n, { id_token: idToken(goodClaims()) }),
      "OIDC nonce mismatch — possible id_token replay, aborting",
    ],
    [
      "an id token of another issuer",
      (n) => tokenAnswer(n, { id_token: idToken(goodClaims({ nonce: n, iss: "https://evil.example" })) }),
      /"iss" claim/,
    ],
    [
      "an id token for another client",
      (n) => tokenAnswer(n, { id_token: idToken(goodClaims({ nonce: n, aud: ["other"] })) }),
      /"aud" claim/,
    ],
    [
      "an expired id token",
      (n) => tokenAnswer(n, { id_token: idToken(goodClaims({ nonce: n, exp: 1000 })) }),
      /"exp" claim/,
    ],
    ["an id token of two parts", (n) => tokenAnswer(n, { id_token: "a.b" }), /three dot-separated parts/],
    [
      "a failed request",
      () => "Request failed: connection refused (url: https://tolmar.example/connect/token, method: POST)",
      "Request failed: connection refused (url: https://tolmar.example/connect/token, method: POST)",
    ],
  ];

  it.each(tokenFailures)(
    "a token answer with %s fails with its text and stores nothing",
    async (_label, answer, text) => {
      let nonce = "";
      web.on("POST", TOKEN_URL, () => {
        const a = answer(nonce);
        if (typeof a === "string") throw a;
        return a;
      });
      const login = await startLogin();
      nonce = login.nonce;
      callback(`code=c&state=${login.state}`);
      const err = await login.done.then(
        () => null,
        (e: Error) => e,
      );
      expect(err).toBeInstanceOf(Error);
      if (typeof text === "string") expect(err?.message).toBe(text);
      else expect(err?.message).toMatch(text);
      expectNothingStored();
    },
  );

  it("an answer without id token is accepted and keeps the stored one", async () => {
    creds().set("ID_TOKEN", idToken(goodClaims({ sub: "kept" })));
    web.on("POST", TOKEN_URL, json(200, { access_token: "at-1", expires_in: 60 }));
    const login = await startLogin();
    callback(`code=c&state=${login.state}`);
    await login.done;
    expect(creds().get("AUTH_TOKEN")).toBe("at-1");
    expect((await w.auth.getIdTokenClaims())?.sub).toBe("kept");
  });

  it("a browser that cannot be opened ends the wait with the opener's text", async () => {
    const invoke = w.bridge.invoke.bind(w.bridge);
    w.bridge.invoke = (cmd: string, args?: unknown) =>
      cmd === "oidc_open_browser" ? Promise.reject("Only https URLs are allowed") : invoke(cmd, args);
    await expect(w.auth.login()).rejects.toThrow(new Error("Only https URLs are allowed"));
    expectNothingStored();
  });

  it("cancel, the 300-second callback limit and the 30-second token limit", async () => {
    fakeTimers();
    const cancelled = await startLogin();
    w.auth.cancelLogin();
    await expect(cancelled.done).rejects.toThrow(new Error("OIDC callback cancelled by user"));
    expectNothingStored();

    const waiting = await startLogin();
    await vi.advanceTimersByTimeAsync(299_000);
    let settled = false;
    waiting.done.then(
      () => (settled = true),
      () => (settled = true),
    );
    await flush();
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1_000);
    await expect(waiting.done).rejects.toThrow(new Error("OIDC callback timed out"));
    expectNothingStored();

    web.on("POST", TOKEN_URL, () => new Promise(() => undefined));
    const hung = await startLogin();
    callback(`code=c&state=${hung.state}`);
    await until(() => web.log.length === 1, "the exchange is sent");
    await vi.advanceTimersByTimeAsync(30_000);
    await expect(hung.done).rejects.toThrow(new Error("Token endpoint timed out after 30s"));
    expectNothingStored();
  });

  it("a second sign-in replaces the cancel hook: cancel reaches only the newer one", async () => {
    fakeTimers();
    const older = await startLogin();
    const newer = await startLogin();
    w.auth.cancelLogin();
    await expect(newer.done).rejects.toThrow("OIDC callback cancelled by user");
    await vi.advanceTimersByTimeAsync(300_000);
    await expect(older.done).rejects.toThrow("OIDC callback timed out");
  });
});

// --- tokens --------------------------------------------------------------------------------

function signedIn(expiresInMs: number | null, access = "at-old", refresh = "rt-old") {
  creds().set("AUTH_TOKEN", access);
  creds().set("REFRESH_TOKEN", refresh);
  creds().set("ID_TOKEN", idToken(goodClaims()));
  if (expiresInMs === null) localStorage.removeItem("vhx_auth_expires_at");
  else localStorage.setItem("vhx_auth_expires_at", String(Date.now() + expiresInMs));
}

const rotate = (n: number) => json(200, { access_token: `at-${n}`, expires_in: 3600, refresh_token: `rt-${n}` });

describe("getAccessToken", () => {
  it.each([
    [
      "no stored token",
      () => creds().clear(),
      rotate(2),
      null,
      ["[auth] getAccessToken: AUTH_TOKEN not found in keychain"],
      0,
    ],
    ["a token far from expiry", () => signedIn(10 * 60_000), rotate(2), "at-old", [], 0],
    [
      "no expiry and a working refresh",
      () => signedIn(null),
      rotate(2),
      "at-2",
      ["[auth] getAccessToken: no EXPIRES_AT, attempting one-shot refresh"],
      1,
    ],
    [
      "no expiry and a failing refresh",
      () => signedIn(null),
      json(503, "busy"),
      "at-old",
      [
        "[auth] getAccessToken: no EXPIRES_AT, attempting one-shot refresh",
        "[auth] getAccessToken: refresh failed, returning stored token as-is: Refresh rejected (503): busy",
      ],
      1,
    ],
    [
      "an expiry that is no number",
      () => {
        signedIn(0);
        localStorage.setItem("vhx_auth_expires_at", "soon");
      },
      rotate(2),
      "at-2",
      ["[auth] getAccessToken: EXPIRES_AT is NaN, attempting one-shot refresh"],
      1,
    ],
    ["30 s to expiry and a working refresh", () => signedIn(30_000), rotate(2), "at-2", [], 1],
    [
      "30 s to expiry and a failing refresh",
      () => signedIn(30_000),
      json(500, "down"),
      null,
      ["[auth] on-demand refresh failed: Refresh rejected (500): down"],
      1,
    ],
    ["past expiry", () => signedIn(-5_000), rotate(2), "at-2", [], 1],
  ])("%s", async (_label, arrange, answer, expected, lines, refreshes) => {
    arrange();
    web.on("POST", TOKEN_URL, answer);
    expect(await w.auth.getAccessToken()).toBe(expected);
    expect(web.requests("POST", TOKEN_URL)).toHaveLength(refreshes);
    expect(log.lines).toEqual(lines);
  });

  it("fails only when the credential store cannot be read", async () => {
    program.credentials.failWhen((op) => (op === "get" ? "locked" : undefined));
    await expect(w.auth.getAccessToken()).rejects.toBe("Failed to read credential: locked");
  });
});

async function openQuickWindow(): Promise<ServiceWindow> {
  const quick = await openServiceWindow({ dataDir: data.dir, program, label: "quickchat", http: (r) => web.handle(r) });
  w.settings.useSettingsStore.setState({ isConnectedToTolmar: true });
  quick.settings.useSettingsStore.setState({ isConnectedToTolmar: true });
  return quick;
}

/**
 * A token endpoint that rotates refresh tokens and treats a reuse as theft (RFC 9700 §4.14.2):
 * a rotated token presented again ends the whole grant. Answers are held until `release` when
 * `hold` is set; `inFlight` and `most` count the refreshes the endpoint was working on at once.
 */
function rotatingEndpoint(options: { hold?: boolean; expiresIn?: number; fail?: number[] } = {}) {
  const used = new Set<string>();
  let live = "rt-old";
  let revoked = false;
  let n = 1;
  const held: (() => void)[] = [];
  const state = { inFlight: 0, most: 0, revoked: () => revoked, release: () => held.splice(0).forEach((r) => r()) };
  web.on("POST", TOKEN_URL, async (req) => {
    const token = new URLSearchParams(String(req.body)).get("refresh_token") ?? "";
    state.inFlight++;
    state.most = Math.max(state.most, state.inFlight);
    try {
      if (options.hold) await new Promise<void>((r) => held.push(r));
      const call = n++;
      if (options.fail?.includes(call)) return json(503, "busy");
      if (revoked || token !== live) {
        if (used.has(token)) revoked = true;
        return json(400, { error: "invalid_grant" });
      }
      used.add(token);
      live = `rt-${call + 1}`;
      return json(200, { access_token: `at-${call + 1}`, expires_in: options.expiresIn ?? 3600, refresh_token: live });
    } finally {
      state.inFlight--;
    }
  });
  return state;
}

describe("refresh", () => {
  it("sends the refresh grant and stores the rotated tokens and a new expiry", async () => {
    signedIn(30_000);
    web.on(
      "POST",
      TOKEN_URL,
      json(200, {
        access_token: "at-2",
        expires_in: 120,
        refresh_token: "rt-2",
        id_token: idToken(goodClaims({ sub: "sub-2" })),
      }),
    );
    await w.auth.refreshTokens();
    expect(web.log[0].body).toBe("grant_type=refresh_token&refresh_token=rt-old&client_id=vhx-desktop");
    expect(creds().get("AUTH_TOKEN")).toBe("at-2");
    expect(creds().get("REFRESH_TOKEN")).toBe("rt-2");
    expect((await w.auth.getIdTokenClaims())?.sub).toBe("sub-2");
    expect(Number(localStorage.getItem("vhx_auth_expires_at"))).toBeGreaterThan(Date.now() + 100_000);
  });

  const cleared = true;
  it.each([
    [400, cleared, json(400, { error: "invalid_grant" }), 'Refresh rejected (400): {"error":"invalid_grant"}'],
    [401, cleared, json(401, "unauthorized"), "Refresh rejected (401): unauthorized"],
    [429, !cleared, json(429, "slow down"), "Refresh rejected (429): slow down"],
    [500, !cleared, json(500, "x".repeat(400)), "Refresh rejected (500): " + "x".repeat(300)],
    [503, !cleared, json(503, ""), "Refresh rejected (503): "],
    [
      "a failed request",
      !cleared,
      "Request failed: timed out (url: x, method: POST)",
      "Refresh request failed: Request failed: timed out (url: x, method: POST)",
    ],
  ])("a refresh answered %s clears the tokens: %s", async (_label, clears, answer, text) => {
    signedIn(30_000);
    creds().set("VARN_API_KEY", "vk-1");
    w.settings.useSettingsStore.setState({ isConnectedToTolmar: true, varnApiKey: "vk-1" });
    web.on("POST", TOKEN_URL, () => {
      if (typeof answer === "string") throw answer;
      return answer;
    });
    await expect(w.auth.refreshTokens()).rejects.toThrow(new Error(text));
    await flush();
    if (clears) {
      for (const name of ["AUTH_TOKEN", "REFRESH_TOKEN", "ID_TOKEN", "VARN_API_KEY"])
        expect(creds().has(name), name).toBe(false);
      expect(localStorage.getItem("vhx_auth_expires_at")).toBeNull();
      expect(w.settings.useSettingsStore.getState()).toMatchObject({ isConnectedToTolmar: false, varnApiKey: "" });
    } else {
      expect(creds().get("AUTH_TOKEN")).toBe("at-old");
      expect(creds().get("REFRESH_TOKEN")).toBe("rt-old");
      expect(creds().get("VARN_API_KEY")).toBe("vk-1");
      expect(w.settings.useSettingsStore.getState().isConnectedToTolmar).toBe(true);
    }
  });

  it("no refresh token: the login-required text", async () => {
    await expect(w.auth.refreshTokens()).rejects.toThrow(new Error("No refresh token available — login required"));
  });

  it("a hung refresh ends after 30 s with nothing cleared, and the next caller sends a new one", async () => {
    fakeTimers();
    signedIn(30_000);
    let calls = 0;
    web.on("POST", TOKEN_URL, () => (++calls === 1 ? new Promise(() => undefined) : rotate(2)));
    const hung = w.auth.refreshTokens();
    hung.catch(() => undefined);
    await until(() => calls === 1, "the refresh is sent");
    await vi.advanceTimersByTimeAsync(30_000);
    await expect(hung).rejects.toThrow("Refresh request timed out after 30s");
    expect(creds().get("AUTH_TOKEN")).toBe("at-old");
    expect(await w.auth.getAccessToken()).toBe("at-2");
    expect(calls).toBe(2);
  });

  it("five callers near expiry share one refresh", async () => {
    signedIn(10_000);
    const held = deferred<ReturnType<typeof json>>();
    web.on("POST", TOKEN_URL, () => held.promise);
    const callers = Array.from({ length: 5 }, () => w.auth.getAccessToken());
    await until(() => web.log.length === 1, "one refresh is sent");
    await flush();
    expect(web.log).toHaveLength(1);
    held.resolve(rotate(2));
    expect(await Promise.all(callers)).toEqual(["at-2", "at-2", "at-2", "at-2", "at-2"]);
    expect(web.requests("POST", TOKEN_URL)).toHaveLength(1);
  });

  it("without the Web Locks API each window refreshes; the rejected one keeps the winner's tokens", async () => {
    const locks = Object.getOwnPropertyDescriptor(navigator, "locks");
    Object.defineProperty(navigator, "locks", { configurable: true, value: undefined });
    try {
      const quick = await openQuickWindow();
      signedIn(10_000);
      let served = 0;
      // the token endpoint rotates: the first use of rt-old wins, a reuse is refused once the new
      // tokens have been handed out (and stored by their window)
      web.on("POST", TOKEN_URL, async (req) => {
        if (!String(req.body).includes("refresh_token=rt-old")) return json(400, { error: "invalid_grant" });
        if (++served === 1) return rotate(2);
        await until(() => creds().get("REFRESH_TOKEN") === "rt-2", "the winner stores its tokens");
        return json(400, { error: "invalid_grant" });
      });
      const [a, b] = await Promise.all([
        w.run(() => w.auth.getAccessToken()),
        quick.run(() => quick.auth.getAccessToken()),
      ]);
      expect(web.requests("POST", TOKEN_URL)).toHaveLength(2);
      expect([a, b]).toEqual(["at-2", "at-2"]);
      expect(creds().get("AUTH_TOKEN")).toBe("at-2");
      expect(creds().get("REFRESH_TOKEN")).toBe("rt-2");
      expect(w.settings.useSettingsStore.getState().isConnectedToTolmar).toBe(true);
      expect(quick.settings.useSettingsStore.getState().isConnectedToTolmar).toBe(true);
      expect(log.lines).toContain(
        "[auth] refresh rejected after another window rotated the tokens; keeping its tokens",
      );
    } finally {
      if (locks) Object.defineProperty(navigator, "locks", locks);
      else delete (navigator as { locks?: unknown }).locks;
    }
  });
  it("two windows near expiry at once: one refresh reaches the token endpoint, both use its tokens", async () => {
    const quick = await openQuickWindow();
    signedIn(10_000);
    const endpoint = rotatingEndpoint({ hold: true });
    const both = Promise.all([w.run(() => w.auth.getAccessToken()), quick.run(() => quick.auth.getAccessToken())]);
    await until(() => web.log.length === 1, "the first window's refresh");
    // the other window waits its turn instead of presenting the same refresh token
    await until(() => endpoint.inFlight === 1, "the refresh being worked on");
    expect((await navigator.locks.query()).pending).toHaveLength(1);
    endpoint.release();
    expect(await both).toEqual(["at-2", "at-2"]);
    expect(web.requests("POST", TOKEN_URL)).toHaveLength(1);
    expect(endpoint.revoked()).toBe(false);
    expect([creds().get("AUTH_TOKEN"), creds().get("REFRESH_TOKEN")]).toEqual(["at-2", "rt-2"]);
    expect(w.settings.useSettingsStore.getState().isConnectedToTolmar).toBe(true);
    expect(quick.settings.useSettingsStore.getState().isConnectedToTolmar).toBe(true);
  });

  it("the renewal timers of both windows fire together: one refresh, no session lost", async () => {
    fakeTimers();
    const quick = await openQuickWindow();
    // a short lifetime: the renewed tokens are still inside the two-minute window of a tick,
    // but the window that waited sees them renewed and leaves them
    signedIn(90_000);
    const endpoint = rotatingEndpoint({ expiresIn: 150, hold: true });
    w.run(() => w.auth.startSilentRenewTimer());
    quick.run(() => quick.auth.startSilentRenewTimer());
    // both ticks have run while the first refresh is still being answered
    await vi.advanceTimersByTimeAsync(60_000);
    await until(() => endpoint.inFlight === 1, "the first refresh");
    await flush();
    endpoint.release();
    await until(() => creds().get("REFRESH_TOKEN") === "rt-2", "the renewed tokens");
    await flush();
    endpoint.release();
    await flush();
    expect(web.requests("POST", TOKEN_URL)).toHaveLength(1);
    expect(endpoint.revoked()).toBe(false);
    expect(creds().get("AUTH_TOKEN")).toBe("at-2");
    w.auth.stopSilentRenewTimer();
    quick.auth.stopSilentRenewTimer();
  });

  // a token endpoint that keeps the refresh token when it renews; `fail` lists the calls it
  // answers 503
  it.each([
    ["the other window's refresh failed: the one that waited sends its own", [1], 3600, [null, "at-2"], 2],
    ["renewed without rotation to a far expiry: the one that waited leaves it", [], 3600, ["at-1", "at-1"], 1],
    ["renewed without rotation, still near expiry: the one that waited renews again", [], 30, ["at-1", "at-2"], 2],
  ])("%s", async (_name, fail, expiresIn, tokens, requests) => {
    const quick = await openQuickWindow();
    signedIn(10_000);
    let n = 0;
    let inFlight = 0;
    let most = 0;
    web.on("POST", TOKEN_URL, async () => {
      most = Math.max(most, ++inFlight);
      await flush();
      inFlight--;
      const call = ++n;
      if (fail.includes(call)) return json(503, "busy");
      return json(200, { access_token: `at-${call}`, expires_in: expiresIn });
    });
    const got = await Promise.all([w.run(() => w.auth.getAccessToken()), quick.run(() => quick.auth.getAccessToken())]);
    expect(web.requests("POST", TOKEN_URL)).toHaveLength(requests);
    // one at a time
    expect(most).toBe(1);
    expect(got).toEqual(tokens);
    expect(creds().get("REFRESH_TOKEN")).toBe("rt-old");
  });

  it("a refresh token that cannot be written back raises the session warning", async () => {
    signedIn(10_000);
    program.credentials.failWhen((op, key) => (op === "store" && key === "REFRESH_TOKEN" ? "full" : undefined));
    web.on("POST", TOKEN_URL, rotate(2));
    await w.auth.refreshTokens();
    expect(w.settings.useSettingsStore.getState().sessionWarning).toBe(true);
    expect(log.lines).toContain(
      "[auth] persistTokens: REFRESH_TOKEN write verification failed — next silent renew will likely force re-auth",
    );
  });

  it("logout deletes the tokens, the expiry and the gateway key", async () => {
    signedIn(10 * 60_000);
    creds().set("VARN_API_KEY", "vk-1");
    w.settings.useSettingsStore.setState({ isConnectedToTolmar: true, varnApiKey: "vk-1" });
    // the OIDC library's own state: a stale entry goes, a fresh one stays
    const now = Math.floor(Date.now() / 1000);
    sessionStorage.setItem("oidc.stale", JSON.stringify({ id: "stale", created: now - 3600, request_type: "si:r" }));
    sessionStorage.setItem("oidc.fresh", JSON.stringify({ id: "fresh", created: now, request_type: "si:r" }));
    await w.auth.logout();
    await flush();
    expect(sessionStorage.getItem("oidc.stale")).toBeNull();
    expect(sessionStorage.getItem("oidc.fresh")).not.toBeNull();
    expect(log.lines).toEqual([]);
    for (const name of ["AUTH_TOKEN", "REFRESH_TOKEN", "ID_TOKEN", "VARN_API_KEY"])
      expect(creds().has(name), name).toBe(false);
    expect(await w.auth.isAuthenticated()).toBe(false);
    expect(w.settings.useSettingsStore.getState().isConnectedToTolmar).toBe(false);
  });
});

describe("silent renewal", () => {
  it("refreshes within two minutes of expiry, not at three", async () => {
    fakeTimers();
    signedIn(3 * 60_000 + 30_000);
    web.on("POST", TOKEN_URL, rotate(2));
    w.auth.startSilentRenewTimer();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(web.log).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(60_000);
    await until(() => web.log.length === 1, "the renewal");
    await flush();
    expect(creds().get("AUTH_TOKEN")).toBe("at-2");
    w.auth.stopSilentRenewTimer();
  });

  it("failures thin out the ticks, a success resets the count, and the fifth failure in a row gives up", async () => {
    fakeTimers();
    signedIn(60_000);
    const answers = [500, 500, 200, 500, 500, 500, 500, 500];
    let n = 0;
    web.on("POST", TOKEN_URL, () => {
      const status = answers[n++];
      // a success keeps the token near expiry so that every tick wants to renew
      if (status === 200) return json(200, { access_token: "at-2", expires_in: 60 });
      return json(status, "down");
    });
    // draws below the skip probability skip the tick: 0.5 after one failure, 0.75 after two ...
    const draws = [0.4, 0.6, 0.7, 0.8, 0.1, 0.2, 0.9, 0.95, 0.99, 0.97];
    let d = 0;
    vi.spyOn(Math, "random").mockImplementation(() => draws[d++] ?? 0.999);
    w.auth.startSilentRenewTimer();
    const sentPerTick: number[] = [];
    for (let tick = 0; tick < 12; tick++) {
      const before = web.log.length;
      await vi.advanceTimersByTimeAsync(60_000);
      await flush();
      sentPerTick.push(web.log.length - before);
    }
    // tick 1: fail (1). tick 2: 0.4 < 0.5 skip. tick 3: 0.6 runs, fail (2). tick 4: 0.7 < 0.75 skip.
    // tick 5: 0.8 runs, 200 (0). tick 6: fail (1). tick 7: 0.1 skip. tick 8: 0.2 skip. tick 9: 0.9
    // runs, fail (2). tick 10: 0.95 runs, fail (3). tick 11: 0.99 runs, fail (4). tick 12: 0.97 <
    // 15/16 … runs, fail (5): give up.
    expect(sentPerTick).toEqual([1, 0, 1, 0, 1, 1, 0, 0, 1, 1, 1, 1]);
    expect(log.lines).toContain("[auth] silent renew giving up — user must re-authenticate");
    expect(log.lines.filter((l) => l.startsWith("[auth] silent renew failed (attempt 5):"))).toHaveLength(1);
    expect(w.settings.useSettingsStore.getState().sessionWarning).toBe(true);
    const after = web.log.length;
    await vi.advanceTimersByTimeAsync(10 * 60_000);
    expect(web.log.length).toBe(after);
    // the tokens stay: only the token endpoint's rejection removes them
    expect(creds().get("AUTH_TOKEN")).toBe("at-2");
  });
});

describe("the owner of the local rows", () => {
  const TABLES = ["conversations", "messages", "knowledge_docs", "lab_results", "analytics_events"];

  async function rowsOwnedBy(owner: string, email: string) {
    await w.db.getDb();
    const db = rawDb(data.dbPath);
    db.prepare("UPDATE settings SET value = ? WHERE key = 'USER_ID'").run(owner);
    db.prepare("UPDATE settings SET value = ? WHERE key = 'USER_EMAIL'").run(email);
    db.prepare(
      "INSERT INTO conversations (id, title, created_at, updated_at, user_id) VALUES ('c1', 't', 'x', 'x', ?)",
    ).run(owner);
    db.prepare(
      "INSERT INTO messages (id, conv_id, role, content, ts, user_id) VALUES ('m1', 'c1', 'user', 'hi', 'x', ?)",
    ).run(owner);
    db.prepare(
      "INSERT INTO knowledge_docs (id, filename, content, created_at, user_id) VALUES ('k1', 'f', 'c', 'x', ?)",
    ).run(owner);
    db.prepare(
      "INSERT INTO lab_results (id, test_type, run_at, result_json, user_id) VALUES ('l1', 't', 'x', '{}', ?)",
    ).run(owner);
    db.prepare("INSERT INTO analytics_events (id, event_type, ts, user_id) VALUES ('a1', 'e', 'x', ?)").run(owner);
    db.prepare("INSERT INTO audit_log (id, user_id, category, action, ts) VALUES ('u1', ?, 'auth', 'a', 'x')").run(
      owner,
    );
    db.close();
  }

  function owners() {
    const db = rawDb(data.dbPath);
    const out: Record<string, unknown> = {};
    for (const t of [...TABLES, "audit_log"])
      out[t] = (db.prepare(`SELECT user_id FROM ${t}`).get() as { user_id: string }).user_id;
    out.USER_ID = (db.prepare("SELECT value FROM settings WHERE key = 'USER_ID'").get() as { value: string }).value;
    db.close();
    return out;
  }

  it.each([
    ["the same person under a new subject", "old-sub", "ola@example.no", "sub-1", "sub-1"],
    ["another person", "old-sub", "kari@example.no", "old-sub", "sub-1"],
    ["a stored owner without e-mail", "old-sub", "", "old-sub", "sub-1"],
    ["no stored owner", "", "", "", "sub-1"],
  ])("%s: rows owned by %s end with %s", async (_label, owner, email, rowsEnd, userId) => {
    await rowsOwnedBy(owner, email);
    creds().set("ID_TOKEN", idToken(goodClaims({ sub: "sub-1", email: "ola@example.no" })));
    await w.auth.syncUserIdFromIdToken();
    const o = owners();
    for (const t of TABLES) expect(o[t], t).toBe(rowsEnd);
    expect(o.audit_log).toBe(owner);
    expect(o.USER_ID).toBe(userId);
  });

  it("no id token or one without subject changes nothing; a failure is only logged", async () => {
    await rowsOwnedBy("old-sub", "ola@example.no");
    await w.auth.syncUserIdFromIdToken();
    creds().set("ID_TOKEN", idToken(goodClaims({ sub: "" })));
    await w.auth.syncUserIdFromIdToken();
    expect(owners().USER_ID).toBe("old-sub");
    creds().set("ID_TOKEN", "garbage");
    await w.auth.syncUserIdFromIdToken();
    expect(log.lines).toEqual([]);
    creds().set("ID_TOKEN", idToken(goodClaims({ sub: "sub-9" })));
    const db = rawDb(data.dbPath);
    db.exec("DROP TABLE analytics_events");
    db.close();
    await w.auth.syncUserIdFromIdToken();
    expect(log.lines.some((l) => l.startsWith("[auth] syncUserIdFromIdToken failed:"))).toBe(true);
  });
});
