// The test world on its own, over real HTTPS inside the test network namespace: the identity
// provider's checks (PKCE, one-use codes, rotating refresh tokens), the web API's bearer and
// Idempotency-Key handling, the gateway's headers, the route scripts, going down, and the
// stand-in browser. Outside the namespace this file starts itself again inside it.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { fileURLToPath } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";
import { join } from "node:path";

const inside = Boolean(process.env.VHX_NETNS_DIR);
if (!inside) {
  test("the test world (inside the test network namespace)", async () => {
    const root = fileURLToPath(new URL("../..", import.meta.url));
    // NODE_TEST_CONTEXT would make the nested `node --test` skip the file and end with 0
    const env = { ...process.env };
    delete env.NODE_TEST_CONTEXT;
    const child = spawn(
      join(root, "scripts", "netns-run"),
      [process.execPath, "--test", "--test-reporter=tap", fileURLToPath(import.meta.url)],
      {
        env,
        stdio: ["ignore", "pipe", "pipe"],
      },
    );
    let output = "";
    child.stdout.on("data", (d) => (output += d));
    child.stderr.on("data", (d) => (output += d));
    const code = await new Promise((res) => child.on("exit", res));
    assert.equal(code, 0, output);
    assert.match(output, /^# pass [1-9]/m, output);
  });
} else {
  const { startWorld } = await import("./world.mjs");
  const { request } = await import("./client.mjs");
  const { sha256base64url, HOSTS } = await import("./http.mjs");
  const { CLIENT_ID, REDIRECT_URI, SCOPES } = await import("./idp.mjs");

  const WEB = `https://${HOSTS.web}`;
  let world;
  before(async () => {
    world = await startWorld();
  });
  after(() => world.stop());

  const form = (o) => new URLSearchParams(o).toString();
  const post = (url, fields) =>
    request(url, {
      method: "POST",
      headers: { "Content-Type": "application/x-www-form-urlencoded" },
      body: form(fields),
    });
  const callJson = async (url, { method = "GET", token, headers = {}, body } = {}) => {
    const h = { Accept: "application/json", ...headers };
    if (token) h.Authorization = "Bearer " + token;
    if (body !== undefined) h["Content-Type"] = "application/json";
    const r = await request(url, { method, headers: h, body: body === undefined ? undefined : JSON.stringify(body) });
    let parsed;
    try {
      parsed = JSON.parse(r.body);
    } catch {
      parsed = undefined;
    }
    return { ...r, json: parsed };
  };

  const pkce = () => {
    const verifier = randomBytes(32).toString("base64url");
    return { verifier, challenge: sha256base64url(verifier) };
  };
  const authorizeUrl = (over = {}) => {
    const { verifier, challenge } = pkce();
    const params = {
      client_id: CLIENT_ID,
      redirect_uri: REDIRECT_URI,
      response_type: "code",
      scope: SCOPES.join(" "),
      state: randomBytes(32).toString("hex"),
      nonce: randomBytes(32).toString("hex"),
      code_challenge: challenge,
      code_challenge_method: "S256",
      ...over,
    };
    return { url: `${WEB}/connect/authorize?${form(params)}`, verifier, params };
  };
  // authorize with the given consent; answers the callback's parameters and the verifier
  const authorize = async (consent, over) => {
    if (consent) world.idp.consent(consent);
    const a = authorizeUrl(over);
    const r = await request(a.url);
    const location = r.headers.location ?? "";
    return { ...a, status: r.status, location, callback: Object.fromEntries(new URL(location || "x:/").searchParams) };
  };
  const exchange = (code, verifier, over = {}) =>
    post(`${WEB}/connect/token`, {
      grant_type: "authorization_code",
      code,
      redirect_uri: REDIRECT_URI,
      client_id: CLIENT_ID,
      code_verifier: verifier,
      ...over,
    });
  const refresh = (token) =>
    post(`${WEB}/connect/token`, { grant_type: "refresh_token", refresh_token: token, client_id: CLIENT_ID });
  const until = async (ok, ms = 5000) => {
    const end = Date.now() + ms;
    while (!ok()) {
      if (Date.now() > end) throw new Error("never happened");
      await sleep(10);
    }
  };
  const signIn = async () => {
    const a = await authorize();
    const r = await exchange(a.callback.code, a.verifier);
    assert.equal(r.status, 200, r.body);
    return { ...JSON.parse(r.body), nonce: a.params.nonce };
  };
  const claimsOf = (idToken) => JSON.parse(Buffer.from(idToken.split(".")[1], "base64url").toString("utf8"));
  const errorOf = (r) => JSON.parse(r.body).error;

  test("a code flow with PKCE gives opaque tokens and an unsigned id token for the consenting account", async () => {
    const a = await authorize();
    assert.equal(a.status, 302);
    assert.ok(a.location.startsWith(REDIRECT_URI + "?"), a.location);
    assert.equal(a.callback.state, a.params.state);
    assert.equal(a.callback.iss, `${WEB}/`);
    assert.match(a.callback.code, /^[\w-]{43}$/);
    const record = world.idp.authorizations.at(-1);
    assert.deepEqual(record.problems, []);
    assert.deepEqual(
      record.params.map(([k]) => k),
      [
        "client_id",
        "redirect_uri",
        "response_type",
        "scope",
        "state",
        "nonce",
        "code_challenge",
        "code_challenge_method",
      ],
    );

    const r = await exchange(a.callback.code, a.verifier);
    assert.equal(r.status, 200, r.body);
    assert.equal(r.headers["cache-control"], "no-store");
    const t = JSON.parse(r.body);
    assert.equal(t.token_type, "Bearer");
    assert.equal(t.expires_in, 3600);
    assert.match(t.access_token, /^at_/);
    assert.match(t.refresh_token, /^rt_/);
    const [head, , signature] = t.id_token.split(".");
    assert.equal(signature, "");
    assert.deepEqual(JSON.parse(Buffer.from(head, "base64url")), { alg: "none", typ: "JWT" });
    const c = claimsOf(t.id_token);
    assert.equal(c.iss, `${WEB}/`);
    assert.equal(c.aud, CLIENT_ID);
    assert.equal(c.sub, world.account.sub);
    assert.equal(c.email, world.account.email);
    assert.equal(c.nonce, a.params.nonce);
    assert.ok(c.exp > Date.now() / 1000 + 3500);

    const me = await callJson(`${WEB}/api/me`, { token: t.access_token });
    assert.equal(me.status, 200);
    assert.equal(me.json.id, world.account.sub);
  });

  test("authorize refuses a bad client or redirect outright and answers other faults and scripted consents on the callback", async () => {
    const cases = [
      { name: "unknown client", over: { client_id: "other" }, status: 400 },
      { name: "unregistered redirect", over: { redirect_uri: "tolmar-vhx://elsewhere" }, status: 400 },
      { name: "plain challenge method", over: { code_challenge_method: "plain" }, error: "invalid_request" },
      { name: "short challenge", over: { code_challenge: "abc" }, error: "invalid_request" },
      { name: "no openid scope", over: { scope: "profile email" }, error: "invalid_scope" },
      { name: "unknown scope", over: { scope: "openid admin" }, error: "invalid_scope" },
      { name: "token response type", over: { response_type: "token" }, error: "unsupported_response_type" },
      { name: "no nonce", over: { nonce: "" }, error: "invalid_request" },
      { name: "denied", consent: { error: "access_denied" }, error: "access_denied", description: undefined },
      {
        name: "denied with a reason",
        consent: { error: "access_denied", errorDescription: "user said no" },
        error: "access_denied",
        description: "user said no",
      },
      { name: "another state", consent: { state: "f".repeat(64) }, state: "f".repeat(64), code: true },
      {
        name: "issuer on another port",
        consent: { iss: "https://tolmar.example:8443/" },
        iss: "https://tolmar.example:8443/",
        code: true,
      },
      { name: "no issuer", consent: { iss: null }, iss: undefined, code: true },
      { name: "no code", consent: { omit: ["code"] }, code: false },
    ];
    for (const c of cases) {
      const a = await authorize(c.consent, c.over);
      if (c.status) {
        assert.equal(a.status, c.status, c.name);
        assert.equal(a.location, "", c.name);
        continue;
      }
      assert.equal(a.status, 302, c.name);
      if (c.error) {
        assert.equal(a.callback.error, c.error, c.name);
        assert.equal(a.callback.code, undefined, c.name);
        if ("description" in c) assert.equal(a.callback.error_description, c.description, c.name);
      }
      if ("state" in c) assert.equal(a.callback.state, c.state, c.name);
      if ("iss" in c) assert.equal(a.callback.iss, c.iss, c.name);
      if ("code" in c) assert.equal(Boolean(a.callback.code), c.code, c.name);
    }
  });

  test("the token endpoint: wrong verifier, reused code, wrong redirect or client, and a body that is not a form", async () => {
    // a wrong verifier is refused and uses the code up
    let a = await authorize();
    let r = await exchange(a.callback.code, pkce().verifier);
    assert.deepEqual([r.status, errorOf(r)], [400, "invalid_grant"]);
    r = await exchange(a.callback.code, a.verifier);
    assert.deepEqual([r.status, errorOf(r)], [400, "invalid_grant"]);

    // a verifier that is not one (too short) is refused too
    a = await authorize();
    r = await exchange(a.callback.code, "short");
    assert.deepEqual([r.status, errorOf(r)], [400, "invalid_grant"]);

    // a code presented twice: refused, and the tokens it gave stop working
    a = await authorize();
    r = await exchange(a.callback.code, a.verifier);
    assert.equal(r.status, 200);
    const first = JSON.parse(r.body);
    r = await exchange(a.callback.code, a.verifier);
    assert.deepEqual([r.status, errorOf(r)], [400, "invalid_grant"]);
    assert.equal((await callJson(`${WEB}/api/me`, { token: first.access_token })).status, 401);
    assert.equal(errorOf(await refresh(first.refresh_token)), "invalid_grant");

    for (const [name, over, status, error] of [
      ["another redirect", { redirect_uri: "tolmar-vhx://other" }, 400, "invalid_grant"],
      ["no redirect", { redirect_uri: "" }, 400, "invalid_grant"],
      ["another client", { client_id: "someone" }, 401, "invalid_client"],
      ["no verifier", { code_verifier: undefined }, 400, "invalid_request"],
      ["another grant type", { grant_type: "password" }, 400, "unsupported_grant_type"],
    ]) {
      a = await authorize();
      const fields = {
        grant_type: "authorization_code",
        code: a.callback.code,
        redirect_uri: REDIRECT_URI,
        client_id: CLIENT_ID,
        code_verifier: a.verifier,
        ...over,
      };
      for (const k of Object.keys(fields)) if (fields[k] === undefined) delete fields[k];
      r = await post(`${WEB}/connect/token`, fields);
      assert.deepEqual([r.status, errorOf(r)], [status, error], name);
    }

    a = await authorize();
    r = await request(`${WEB}/connect/token`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ grant_type: "authorization_code", code: a.callback.code, client_id: CLIENT_ID }),
    });
    assert.deepEqual([r.status, errorOf(r)], [400, "invalid_request"]);
  });

  test("refresh tokens rotate: the old one is refused after use, the newest works, a revoked one is refused", async () => {
    const t = await signIn();
    let r = await refresh(t.refresh_token);
    assert.equal(r.status, 200, r.body);
    const next = JSON.parse(r.body);
    assert.notEqual(next.refresh_token, t.refresh_token);
    assert.notEqual(next.access_token, t.access_token);
    const c = claimsOf(next.id_token);
    assert.equal(c.sub, world.account.sub);
    assert.equal(c.nonce, undefined);

    r = await refresh(t.refresh_token);
    assert.deepEqual([r.status, errorOf(r)], [400, "invalid_grant"]);
    assert.equal(world.idp.refreshTokenState(t.refresh_token), "used");
    // the reuse does not end the rotation's newest tokens
    assert.equal((await callJson(`${WEB}/api/me`, { token: next.access_token })).status, 200);
    r = await refresh(next.refresh_token);
    assert.equal(r.status, 200);
    const third = JSON.parse(r.body);

    world.idp.revokeTokens(world.account.sub);
    r = await refresh(third.refresh_token);
    assert.deepEqual([r.status, errorOf(r)], [400, "invalid_grant"]);
    assert.equal((await callJson(`${WEB}/api/me`, { token: third.access_token })).status, 401);
  });

  test("with reuse detection a rotated refresh token presented again revokes the whole grant", async () => {
    world.idp.onReuse = "revoke";
    world.idp.reuses.length = 0;
    try {
      const t = await signIn();
      const next = JSON.parse((await refresh(t.refresh_token)).body);
      // another sign-in of the same account is a grant of its own
      const other = await signIn();
      const r = await refresh(t.refresh_token);
      assert.deepEqual([r.status, errorOf(r)], [400, "invalid_grant"]);
      assert.deepEqual(
        world.idp.reuses.map((u) => [u.sub, u.revoked]),
        [[world.account.sub, true]],
      );
      assert.equal(world.idp.refreshTokenState(next.refresh_token), "revoked");
      assert.equal((await callJson(`${WEB}/api/me`, { token: next.access_token })).status, 401);
      assert.deepEqual([(await refresh(next.refresh_token)).status], [400]);
      assert.equal((await callJson(`${WEB}/api/me`, { token: other.access_token })).status, 200);
      assert.equal((await refresh(other.refresh_token)).status, 200);
    } finally {
      world.idp.onReuse = "refuse";
      world.idp.reuses.length = 0;
    }
  });

  test("an access token stops working at its expires_in", async () => {
    const account = world.addAccount({ expiresIn: 1 });
    world.idp.consent({ account });
    const a = await authorize();
    const t = JSON.parse((await exchange(a.callback.code, a.verifier)).body);
    assert.equal(t.expires_in, 1);
    assert.equal((await callJson(`${WEB}/api/me`, { token: t.access_token })).status, 200);
    await sleep(1100);
    const r = await callJson(`${WEB}/api/me`, { token: t.access_token });
    assert.equal(r.status, 401);
    assert.equal(r.headers["www-authenticate"], 'Bearer error="invalid_token"');
  });

  test("a repeated Idempotency-Key is applied once and answered with the first answer; another body under it is refused", async () => {
    const { access_token: token } = await signIn();
    const put = (body, key) =>
      callJson(`${WEB}/api/me/api-settings`, {
        method: "PUT",
        token,
        body,
        headers: key ? { "Idempotency-Key": key } : {},
      });
    const key = "row-" + randomBytes(8).toString("hex");
    const applied = () => world.applied.filter((x) => x.idempotencyKey === key).length;

    const first = await put({ apiMode: "own-key", useProxy: false }, key);
    assert.equal(first.status, 200);
    assert.deepEqual(first.json, { apiMode: "own-key", useProxy: false });
    // the account changes in between; the repeat still gets the first answer and changes nothing
    world.account.apiMode = "varn-credits";
    const again = await put({ apiMode: "own-key", useProxy: false }, key);
    assert.equal(again.status, 200);
    assert.deepEqual(again.json, first.json);
    assert.equal(again.headers["idempotent-replayed"], "true");
    assert.equal(world.account.apiMode, "varn-credits");
    assert.equal(applied(), 1);

    const other = await put({ useProxy: true }, key);
    assert.equal(other.status, 422);
    assert.equal(applied(), 1);

    // without a key every request is applied
    const before = world.applied.length;
    await put({ useProxy: true });
    await put({ useProxy: true });
    assert.equal(world.applied.length, before + 2);

    // a scripted failure is not an answer of the key: the repeat is applied then
    const k2 = key + "-2";
    const s = world.script("PUT /api/me/api-settings", { status: 503, times: 1 });
    assert.equal((await put({ apiMode: "own-key" }, k2)).status, 503);
    assert.equal((await put({ apiMode: "own-key" }, k2)).status, 200);
    assert.equal(world.applied.filter((x) => x.idempotencyKey === k2).length, 1);
    assert.equal(s.count, 1);
  });

  test("web API writes check bearer and body, and /api/me follows them in each naming style", async () => {
    const account = world.addAccount({ apiMode: "own-key", useProxy: false, credits: { balance: 7.5 } });
    world.idp.consent({ account });
    const a = await authorize();
    const { access_token: token } = JSON.parse((await exchange(a.callback.code, a.verifier)).body);

    assert.equal((await callJson(`${WEB}/api/me`)).status, 401);
    assert.equal((await callJson(`${WEB}/api/me`, { token: "at_forged" })).status, 401);
    for (const [path, body, status] of [
      ["/api/me/theme", { theme: "light" }, 200],
      ["/api/me/theme", { theme: "blue" }, 400],
      ["/api/me/culture", { culture: "nb-NO" }, 200],
      ["/api/me/currency", { currency: "NOK" }, 200],
      ["/api/me/currency", { currency: "nok" }, 400],
      ["/api/me/autotopup", { enabled: true }, 200],
      ["/api/me/autotopup", { enabled: "yes" }, 400],
      ["/api/me/api-settings", {}, 400],
      ["/api/me/api-settings", { useProxy: "true" }, 400],
    ])
      assert.equal(
        (await callJson(WEB + path, { method: "PUT", token, body })).status,
        status,
        `${path} ${JSON.stringify(body)}`,
      );

    const me = (await callJson(`${WEB}/api/me`, { token })).json;
    assert.equal(me.preferredTheme, "light");
    assert.equal(me.preferredCulture, "nb-NO");
    assert.equal(me.preferredCurrency, "NOK");
    assert.equal(me.autoTopupEnabled, true);
    assert.equal(me.apiMode, "own-key");
    assert.equal(me.useProxy, false);
    assert.equal(me.credits.balance, 7.5);
    assert.equal(me.email, account.email);

    account.style = "snake";
    let r = (await callJson(`${WEB}/api/me`, { token })).json;
    assert.equal(r.api_mode, "own-key");
    assert.equal(r.credits.usd_to_nok_rate, 10.5);
    account.style = "pascal";
    r = (await callJson(`${WEB}/api/me`, { token })).json;
    assert.equal(r.PreferredCulture, "nb-NO");
    assert.equal(r.Credits.Balance, 7.5);
    Object.assign(account, { style: "alternate", agentId: "ag-1", agentCode: "AG1" });
    r = (await callJson(`${WEB}/api/me`, { token })).json;
    assert.deepEqual(
      [r.userId, r.displayName, r.memberSince, r.agent, r.preferred_culture],
      [account.sub, account.name, account.createdAt, { id: "ag-1", code: "AG1" }, "nb-NO"],
    );
    account.me = { credits: null };
    assert.equal((await callJson(`${WEB}/api/me`, { token })).json.credits, null);

    r = await callJson(`${WEB}/api/account/varn-key?app=vhx`, { token });
    assert.deepEqual(r.json, { varnKey: account.varnKey });
  });

  test("provider keys: list, create, update, delete and test, with the provider id percent-encoded", async () => {
    const { access_token: token } = await signIn();
    const base = `${WEB}/api/me/provider-keys`;
    world.account.providerKeys.length = 0;
    assert.deepEqual((await callJson(base, { token })).json, { keys: [] });
    let r = await callJson(base, { method: "POST", token, body: { provider: "openai", key: "sk-test-1234567890" } });
    assert.equal(r.status, 201);
    assert.equal(r.json.keyPrefix, "sk-test…");
    assert.equal(r.json.key, undefined);
    assert.equal(
      (await callJson(base, { method: "POST", token, body: { provider: "openai", key: "sk-x" } })).status,
      409,
    );
    r = await callJson(base, { method: "POST", token, body: { provider: "my/proxy", key: "mp-secret-key" } });
    assert.equal(r.status, 201);
    r = await callJson(`${base}/${encodeURIComponent("my/proxy")}`, { method: "PUT", token, body: { active: false } });
    assert.deepEqual([r.status, r.json.provider, r.json.active], [200, "my/proxy", false]);
    assert.equal((await callJson(`${base}/nobody`, { method: "PUT", token, body: { active: false } })).status, 404);

    world.providers.openai.keys.add("sk-test-1234567890");
    r = await callJson(`${base}/openai/test`, { method: "POST", token, body: {} });
    assert.deepEqual([r.json.ok, r.json.status], [true, 200]);
    world.providers.openai.keys.clear();
    world.providers.openai.keys.add("sk-other");
    r = await callJson(`${base}/openai/test`, { method: "POST", token, body: {} });
    assert.deepEqual([r.json.ok, r.json.status], [false, 401]);
    world.providers.openai.keys.clear();

    r = await callJson(base, { token });
    assert.deepEqual(
      r.json.keys.map((k) => [k.provider, k.active, k.lastTestStatus]),
      [
        ["openai", true, "invalid"],
        ["my/proxy", false, null],
      ],
    );
    assert.equal(
      (
        await request(`${base}/${encodeURIComponent("my/proxy")}`, {
          method: "DELETE",
          headers: { Authorization: "Bearer " + token },
        })
      ).status,
      204,
    );
    assert.deepEqual(
      (await callJson(base, { token })).json.keys.map((k) => k.provider),
      ["openai"],
    );
  });

  test("the gateway's scripted streams: writes, line ends, split characters, stalls, resets, refusals, _qrv", async () => {
    const { openStream } = await import("./client.mjs");
    const gs = await import("./gatewayStream.mjs");
    const { access_token: token } = await signIn();
    const url = `https://${HOSTS.gateway}/v1/chat/completions`;
    const headers = {
      "X-Varn-Key": world.account.varnKey,
      Authorization: "Bearer " + token,
      "X-Client-Id": "vhx",
      "Content-Type": "application/json",
    };
    const body = JSON.stringify({ model: "orvek-auto", messages: [{ role: "user", content: "hi" }], stream: true });
    const play = async (spec) => {
      world.gateway.nextStream(spec);
      const s = await openStream(url, { headers, body });
      return { ...s, ...(await s.ended) };
    };
    // the delta texts of a body, in either style
    const deltas = (text) =>
      text
        .split(/\r?\n/)
        .filter((l) => l.startsWith("data: ") && l !== "data: [DONE]")
        .map((l) => JSON.parse(l.slice(6)))
        .map((d) => d.choices?.[0]?.delta?.content ?? d.delta?.text ?? "")
        .join("");

    let r = await play({
      headers: { "X-Varn-Balance-After": "4.5" },
      writes: gs.openAiWrites("Hei, verden", { crlf: true, comments: true, afterDone: ["late"] }),
    });
    assert.equal(r.status, 200);
    assert.equal(r.headers["x-varn-balance-after"], "4.5");
    assert.equal(r.headers["x-varn-tokens-saved"], "42");
    assert.match(r.body, /\r\n: keep-alive\r\nevent: message\r\n/);
    const [beforeDone, afterDone] = r.body.split("data: [DONE]\r\n\r\n");
    assert.equal(deltas(beforeDone), "Hei, verden");
    assert.equal(deltas(afterDone), "late");

    r = await play({ writes: gs.openAiWrites("no end marker", { done: false }) });
    assert.doesNotMatch(r.body, /\[DONE\]/);
    assert.equal(deltas(r.body), "no end marker");

    r = await play({ writes: gs.anthropicWrites("Anthropic says hi") });
    assert.match(r.body, /event: content_block_delta/);
    assert.equal(deltas(r.body), "Anthropic says hi");

    // every third byte a new write: "é" and "😀" are cut, and so are the lines
    const writes = gs.splitWrites(gs.openAiWrites("café 😀 ok"), 3);
    assert.ok(writes.some((w) => Buffer.isBuffer(w) && w.toString("utf8").includes("\uFFFD")));
    r = await play({ writes: gs.dripWrites(writes, 1) });
    assert.equal(deltas(r.body), "café 😀 ok");

    const flood = gs.floodWrites(1 << 20, 8192);
    assert.ok(flood.writes.every((w) => w.length <= 8192));
    r = await play({ writes: flood.writes });
    assert.equal(deltas(r.body), flood.text);

    // a large answer: lines of 4,096 characters in writes of 64 KiB, characters cut between them
    const large = gs.largeAnswerWrites(1 << 20);
    assert.ok(Buffer.byteLength(large.text) >= 1 << 20);
    assert.ok(large.writes.slice(0, -1).every((w) => w.length === 65536));
    assert.ok(large.writes.some((w) => w.toString("utf8").includes("\uFFFD")));
    r = await play({ writes: large.writes });
    assert.equal(deltas(r.body), large.text);
    const lineChars = r.body
      .split("\n")
      .filter((l) => l.startsWith("data: {"))
      .map((l) => [...JSON.parse(l.slice(6)).choices[0].delta.content].length);
    assert.deepEqual(new Set(lineChars.slice(1)), new Set([4096]));
    // what the chat keeps of it, and of one past its limit
    assert.equal(gs.keptOfAnswer(large.text), large.text);
    const over = "x".repeat(16 * 1024 * 1024 - 1) + "😀 and more";
    const kept = gs.keptOfAnswer(over);
    // cut before the emoji, whose first half would have been the last character kept
    assert.ok(kept.startsWith("x".repeat(16 * 1024 * 1024 - 1) + "\n\nThe answer was cut here:"));
    assert.ok(!kept.includes("\uD83D"));

    // a stall holds the stream until the test lets it go on
    world.gateway.nextStream({
      writes: [gs.openAiLine("before") + "\n\n", { stall: true }, gs.openAiLine("after") + "\n\n"],
    });
    const stalled = await openStream(url, { headers, body });
    await until(() => world.gateway.stalled.size === 1);
    assert.equal(deltas(Buffer.concat(stalled.pieces).toString("utf8")), "before");
    world.gateway.resume();
    assert.equal(deltas((await stalled.ended).body), "beforeafter");

    r = await play({ writes: [gs.openAiLine("cut") + "\n\n", { pauseMs: 20 }, { reset: true }] });
    assert.ok(r.error, "the reset is seen as a broken answer");
    assert.equal(deltas(r.body), "cut");

    for (const [name, refusal] of [
      ["402", gs.REFUSALS.insufficientBalance],
      ["429", gs.REFUSALS.rateLimited(9)],
      ["invalid key", gs.REFUSALS.invalidKey],
      ["401", gs.REFUSALS.unauthorized],
      ["500", gs.REFUSALS.modelNotFound],
    ]) {
      r = await play(refusal);
      assert.equal(r.status, refusal.status, name);
      assert.deepEqual(JSON.parse(r.body), refusal.body, name);
    }
    assert.equal(JSON.parse(r.body).error.type, "not_found_error");
    assert.equal(JSON.parse((await play(gs.REFUSALS.rateLimited(9))).body).retry_after, 9);

    // without a queued scenario the stream is the default answer again; the plain answer carries _qrv
    world.gateway.qrv = { confidence: { score: 91, level: "high" } };
    const plain = await request(url, {
      method: "POST",
      headers,
      body: body.replace('"stream":true', '"stream":false'),
    });
    assert.deepEqual(JSON.parse(plain.body)._qrv, { confidence: { score: 91, level: "high" } });
    world.gateway.qrv = null;
    r = await play(() => ({ writes: gs.openAiWrites("from a function") }));
    assert.equal(deltas(r.body), "from a function");
    const recorded = world.find("POST /v1/chat/completions").at(-1);
    assert.equal(recorded.json.stream, true);
    assert.equal(recorded.header("x-varn-key"), world.account.varnKey);
  });

  test("the gateway checks X-Varn-Key, the bearer and X-Client-Id, and streams; Anthropic checks its two headers", async () => {
    const { access_token: token } = await signIn();
    const other = world.addAccount({});
    const url = `https://${HOSTS.gateway}/v1/chat/completions`;
    const body = { model: "orvek-auto", messages: [{ role: "user", content: "hi there" }] };
    const good = { "X-Varn-Key": world.account.varnKey, Authorization: "Bearer " + token, "X-Client-Id": "vhx" };
    for (const [name, headers, status] of [
      ["all three", good, 200],
      [
        "the gateway key with a provider key after a colon",
        { ...good, "X-Varn-Key": world.account.varnKey + ":sk-own" },
        200,
      ],
      ["an unknown gateway key before the colon", { ...good, "X-Varn-Key": "vk-nobody:sk-own" }, 401],
      ["unknown gateway key", { ...good, "X-Varn-Key": "vk-nobody" }, 401],
      ["no bearer", { ...good, Authorization: undefined }, 401],
      ["another account's key", { ...good, "X-Varn-Key": other.varnKey }, 403],
      ["no client id", { ...good, "X-Client-Id": undefined }, 400],
      ["gateway key alone as bearer", { Authorization: "Bearer " + world.account.varnKey }, 200],
      ["nothing", {}, 401],
    ]) {
      const h = Object.fromEntries(Object.entries(headers).filter(([, v]) => v !== undefined));
      const r = await callJson(url, { method: "POST", headers: h, body });
      assert.equal(r.status, status, `${name}: ${r.body}`);
      if (status === 200) {
        assert.equal(r.json.choices[0].message.content, "Hello, world");
        assert.equal(r.headers["x-varn-tokens-saved"], "42");
      }
    }
    const answered = world.find("POST /v1/chat/completions", (e) => e.status === 200);
    assert.deepEqual(answered.map((e) => e.authKind).slice(-2), ["oidc", "legacy"]);
    assert.deepEqual(answered.map((e) => e.providerKey).slice(-3), [undefined, "sk-own", undefined]);

    const s = await callJson(url, { method: "POST", headers: good, body: { ...body, stream: true } });
    assert.equal(s.headers["content-type"], "text/event-stream");
    const lines = s.body.split("\n\n").filter(Boolean);
    assert.equal(lines.at(-1), "data: [DONE]");
    const text = lines
      .slice(0, -1)
      .map((l) => JSON.parse(l.slice(6)).choices[0].delta.content ?? "")
      .join("");
    assert.equal(text, "Hello, world");

    const anthropic = `https://${HOSTS.anthropic}/v1/messages`;
    const msg = {
      model: "claude-3-5-haiku",
      max_tokens: 100,
      system: "be brief",
      messages: [{ role: "user", content: "hi" }],
    };
    let r = await callJson(anthropic, {
      method: "POST",
      headers: { "x-api-key": "sk-ant-1", "anthropic-version": "2023-06-01" },
      body: msg,
    });
    assert.equal(r.status, 200, r.body);
    assert.deepEqual([r.json.content[0].text, r.json.stop_reason], ["Hello, world", "end_turn"]);
    r = await callJson(anthropic, { method: "POST", headers: { "x-api-key": "sk-ant-1" }, body: msg });
    assert.deepEqual([r.status, r.json.error.type], [400, "invalid_request_error"]);
    r = await callJson(anthropic, { method: "POST", headers: { "anthropic-version": "2023-06-01" }, body: msg });
    assert.deepEqual([r.status, r.json.error.type], [401, "authentication_error"]);

    world.providers.mistral.keys.add("ms-good");
    r = await callJson(`https://${HOSTS.mistral}/v1/chat/completions`, {
      method: "POST",
      headers: { Authorization: "Bearer ms-bad" },
      body,
    });
    assert.equal(r.status, 401);
    r = await callJson(`https://${HOSTS.mistral}/v1/chat/completions`, {
      method: "POST",
      headers: { Authorization: "Bearer ms-good" },
      body,
    });
    assert.equal(r.status, 200);
    world.providers.mistral.keys.clear();
  });

  test("route scripts: status n times, headers, delay, when, hold and release, drop; the world goes down and comes back", async () => {
    const url = `${WEB}/api/catalog/v1/version`;
    let s = world.script("GET /api/catalog/v1/version", {
      status: 503,
      body: { error: "busy" },
      headers: { "Retry-After": "5" },
      times: 2,
    });
    const statuses = [];
    for (let i = 0; i < 3; i++) statuses.push((await request(url)).status);
    assert.deepEqual(statuses, [503, 503, 200]);
    assert.equal(s.count, 2);
    const log = world.find("GET /api/catalog/v1/version").slice(-3);
    assert.deepEqual(
      log.map((e) => [e.status, e.scripted]),
      [
        [503, true],
        [503, true],
        [200, false],
      ],
    );

    s = world.script("GET tolmar.example/api/catalog/v1/version", {
      headers: { "X-Extra": "1" },
      delayMs: 300,
      times: 1,
    });
    let t0 = Date.now();
    let r = await request(url);
    assert.deepEqual([r.status, r.headers["x-extra"], JSON.parse(r.body).version], [200, "1", "2024.1"]);
    assert.ok(Date.now() - t0 >= 290);
    // another host of the same path is not matched
    world.script("GET www.tolmar.example/api/catalog/v1/version", { status: 418 });
    assert.equal((await request(url)).status, 200);
    world.clearScripts();

    world.script("POST /connect/token", {
      status: 400,
      body: { error: "invalid_grant" },
      when: (e) => e.form.grant_type === "refresh_token",
    });
    assert.equal((await refresh("rt_anything")).status, 400);
    const a = await authorize();
    assert.equal((await exchange(a.callback.code, a.verifier)).status, 200);
    world.clearScripts();

    s = world.script("GET /api/catalog/v1/version", { hold: true, times: 1 });
    const pending = request(url);
    await world.waitFor("GET /api/catalog/v1/version", { filter: (e) => e.outcome === "held" });
    assert.equal(world.heldCount, 1);
    s.release();
    assert.equal((await pending).status, 200);
    assert.equal(world.heldCount, 0);

    world.script("GET /api/catalog/v1/version", { drop: true, times: 1 });
    await assert.rejects(request(url), /socket hang up|ECONNRESET/);
    assert.equal(world.requests.at(-1).outcome, "dropped");

    await world.down();
    await assert.rejects(request(url), /ECONNREFUSED/);
    await world.up();
    assert.equal((await request(url)).status, 200);
  });

  test("the catalog is revalidated by its ETag", async () => {
    const url = `${WEB}/api/catalog/v1/bootstrap?app=vhx`;
    const first = await request(url);
    assert.equal(first.status, 200);
    const doc = JSON.parse(first.body);
    assert.ok(Array.isArray(doc.providers) && Array.isArray(doc.models) && doc.defaults);
    assert.equal((await request(url, { headers: { "If-None-Match": first.headers.etag } })).status, 304);
    world.catalog.version = "2024.2";
    assert.equal((await request(url, { headers: { "If-None-Match": first.headers.etag } })).status, 200);
  });

  test("the read endpoints: allowed models in three shapes and 404, preferences and touch, usage, billing, account, rates", async () => {
    const t = (await signIn()).access_token;
    const allowed = () => callJson(`${WEB}/api/me/allowed-models?app=vhx`, { token: t });
    world.reads.allowedModels.unavailable = { "mistral-small": "no_provider_key" };
    const records = (await allowed()).json;
    assert.equal(records.models.length, world.catalog.models.length);
    assert.deepEqual(
      records.models.find((m) => m.id === "mistral-small"),
      {
        id: "mistral-small",
        provider_id: "mistral",
        provider_name: "Mistral",
        display_name: "Mistral Small",
        sort_order: 3,
        available_for_user: false,
        unavailable_reason: "no_provider_key",
      },
    );
    world.reads.allowedModels.shape = "ids";
    assert.ok(!(await allowed()).json.allowedModelIds.includes("mistral-small"));
    world.reads.allowedModels.shape = "texts";
    assert.ok((await allowed()).json.models.every((m) => typeof m === "string"));
    world.reads.allowedModels.status = 404;
    assert.equal((await allowed()).status, 404);
    assert.equal((await callJson(`${WEB}/api/me/allowed-models?app=vhx`)).status, 401);

    const prefs = `${WEB}/api/me/model-preferences`;
    assert.equal(
      (await callJson(prefs, { method: "PUT", token: t, body: { app: "vhx", preferences: [{}] } })).status,
      400,
    );
    await callJson(prefs, {
      method: "PUT",
      token: t,
      body: { app: "vhx", preferences: [{ model_id: "gpt-4o-mini", is_favorite: true }] },
    });
    assert.equal(
      (await callJson(prefs + "/touch", { method: "POST", token: t, body: { app: "vhx", model_id: "gpt-4o-mini" } }))
        .status,
      204,
    );
    const [row] = (await callJson(prefs + "?app=vhx", { token: t })).json.preferences;
    assert.equal(row.is_favorite, true);
    assert.match(row.last_used_utc, /^\d{4}-/);

    assert.equal((await callJson(`${WEB}/api/usage/history?period=day&from=a&to=b`, { token: t })).status, 400);
    world.reads.usageHistory = { entries: [{ customer_charge_usd: 1 }] };
    assert.deepEqual(
      (await callJson(`${WEB}/api/usage/history?period=day&from=a&to=b&limit=1&tz=UTC`, { token: t })).json,
      world.reads.usageHistory,
    );
    assert.equal((await callJson(`${WEB}/api/me/billing-settings`, { token: t })).status, 404);
    assert.equal((await callJson(`${WEB}/api/billing/settings`, { token: t })).json.customer_type, "credit");
    for (const path of ["account-status", "plan", "employees", "api-keys-summary"])
      assert.equal((await callJson(`${WEB}/api/me/${path}`, { token: t })).status, 200, path);
    const rates = (await callJson(`${WEB}/api/exchange-rates`)).json.rates;
    assert.ok(rates.some((r) => r.from === "USD" && r.to === "NOK"));
  });

  test("formulas and design tokens by ETag; the latest version; health follows the world's status", async () => {
    for (const [path, doc] of [
      ["/api/green-ai/formulas", "formulas"],
      ["/api/design-tokens?app=vhx", "designTokens"],
    ]) {
      const first = await request(WEB + path);
      assert.equal(first.status, 200);
      assert.equal((await request(WEB + path, { headers: { "If-None-Match": first.headers.etag } })).status, 304);
      world.reads[doc].version++;
      assert.equal((await request(WEB + path, { headers: { "If-None-Match": first.headers.etag } })).status, 200);
    }
    const latest = (await callJson(`${WEB}/api/vhx/latest-version`)).json;
    assert.match(latest.downloadUrl, /^https:/);
    assert.equal((await request(`${WEB}/api/health`)).status, 200);
    world.reads.health.status = 500;
    assert.equal((await request(`${WEB}/api/health`)).status, 500);
    world.reads.health.status = 200;
  });

  test("the stand-in browser records any URL and fetches the maker's pages", async () => {
    // the browser calls back into this process, so it must not block it
    const run = (url) =>
      new Promise((res) =>
        spawn("xdg-open", [url], { env: { ...process.env, ...world.env }, stdio: "ignore" }).on("exit", res),
      );
    assert.equal(await run("https://example.org/help"), 0);
    assert.equal(await run(`${WEB}/connect/authorize?client_id=nobody`), 0);
    const opened = world.opened().slice(-2);
    assert.deepEqual(
      opened.map((o) => [o.url, o.outcome]),
      [
        ["https://example.org/help", "recorded"],
        [`${WEB}/connect/authorize?client_id=nobody`, "page"],
      ],
    );
    assert.equal(opened[1].status, 400);
  });
  test("checkout, its payment page and refunds of the purchased balance", async () => {
    const { access_token: token } = await signIn();
    const checkout = (body) => callJson(`${WEB}/api/checkout/create`, { method: "POST", token, body });
    assert.equal(
      (await callJson(`${WEB}/api/checkout/create`, { method: "POST", body: { amount_usd: 25 } })).status,
      401,
    );
    const small = await checkout({ amount_usd: 4.5 });
    assert.deepEqual([small.status, small.body], [400, "Minimum purchase is $5"]);
    assert.equal((await checkout({ amount_usd: "25" })).status, 400);
    const ok = await checkout({ amount_usd: 25 });
    assert.equal(ok.status, 200);
    assert.match(ok.json.url, /^https:\/\/tolmar\.example\/checkout\/session\/cs_/);
    assert.deepEqual(world.checkouts.at(-1), {
      sub: world.account.sub,
      id: ok.json.session_id,
      amountUsd: 25,
      url: ok.json.url,
    });
    assert.equal((await request(ok.json.url)).status, 200);

    world.account.credits.balance = 12;
    world.account.credits.bonusRemainingUsd = 2;
    const refund = (body) => callJson(`${WEB}/api/refund/request`, { method: "POST", token, body });
    const r = await refund({});
    assert.equal(r.status, 200);
    assert.equal(r.json.amount_usd, 10);
    assert.equal(world.account.credits.balance, 2);
    assert.equal((await refund({})).status, 409); // only the bonus is left
    world.reads.refund.status = 410;
    assert.equal((await refund({})).status, 410);
    world.reads.refund.status = 200;
  });

  test("the usage history of varied days, and one chosen by the query", async () => {
    const { usageHistoryOf } = await import("./webapiEconomy.mjs");
    const { access_token: token } = await signIn();
    const doc = usageHistoryOf({ days: 30, now: Date.parse("2026-03-31T12:00:00Z") });
    assert.equal(doc.periods.length, 30);
    assert.equal(doc.periods[0].date, "2026-03-02");
    assert.equal(doc.periods[29].date, "2026-03-31");
    assert.equal(doc.entries[0].timestamp.slice(0, 10), "2026-03-31");
    assert.ok(new Set(doc.periods.map((p) => p.customer_charge_usd)).size > 5, "the days differ");
    world.reads.usageHistory = (q) => (q.limit === "10" ? { entries: doc.entries.slice(0, 10) } : doc);
    const q = "?period=day&from=2026-03-01&to=2026-03-31&tz=UTC";
    assert.equal((await callJson(`${WEB}/api/usage/history${q}&limit=500`, { token })).json.periods.length, 30);
    assert.equal((await callJson(`${WEB}/api/usage/history${q}&limit=10`, { token })).json.entries.length, 10);
    world.reads.usageHistory = { entries: [], periods: [], summary: {} };
  });

  test("the public web site on a documentation address: scripted pages, 404 elsewhere, each request logged", async () => {
    const { startWebHost, WEB_HOST_ADDRESS } = await import("./webhost.mjs");
    const { lookup } = await import("node:dns/promises");
    const site = await startWebHost({
      pages: { "/side": { headers: { "content-type": "text/html" }, body: "<p>Hei</p>" } },
    });
    try {
      assert.equal((await lookup("docs.vhx.test", { family: 4 })).address, WEB_HOST_ADDRESS);
      const page = await request(site.url("/side?x=1"));
      assert.equal(page.status, 200);
      assert.equal(page.headers["content-type"], "text/html");
      assert.equal(page.body, "<p>Hei</p>");
      site.pages.set("/bilde", { headers: { "content-type": "image/png" }, body: Buffer.from([0x89, 0x50]) });
      assert.equal((await request(site.url("/bilde"))).headers["content-type"], "image/png");
      assert.equal((await request(site.url("/ingen"))).status, 404);
      assert.deepEqual(
        site.requests.map((r) => r.path),
        ["/side", "/bilde", "/ingen"],
      );
    } finally {
      await site.stop();
    }
    // the address is gone with the site
    await assert.rejects(request("https://docs.vhx.test/side"));
  });
}
