// Sign-in and tokens in the real program against the test world: the start page's button opens
// the authorize page in the (stand-in) system browser, the callback comes back as a second start
// with the deep link, and the program exchanges the code through its own network command. Then
// the silent renewal rotates a short-lived token, and a refused refresh signs the user out; the
// two windows renewing at once send one refresh, so a provider that revokes a grant whose rotated
// refresh token comes back keeps them both signed in.
// Outside the test network namespace this file starts itself again inside it, with a default
// route so that the desktop's network monitor reports a network (the start page is online).
import { test, after, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { makeHome, saveScreen, sleep, xdotool } from "./lib/harness.mjs";
import { testsInTestNamespace } from "./lib/netns.mjs";
import {
  startWorld,
  launchInWorld,
  relaunch,
  passWelcome,
  signIn,
  clearKeyring,
  credential,
  select,
  storage,
  until,
  SIGN_IN_LABEL,
} from "./lib/world.mjs";

const TOKEN_NAMES = ["AUTH_TOKEN", "REFRESH_TOKEN", "ID_TOKEN"];

if (
  await testsInTestNamespace("sign-in and tokens end to end (inside the test network namespace)", import.meta.url, {
    uplink: true,
  })
) {
  const world = await startWorld();
  after(() => world.stop());
  beforeEach(() => {
    world.clearScripts();
    clearKeyring();
  });

  const sessionItems = async (app) =>
    Object.keys((await storage(app)).session).filter((k) => k.startsWith("vhx_oidc_"));
  const storedTokens = async (app) => Promise.all(TOKEN_NAMES.map((n) => credential(app, n)));
  // what the start page shows: its heading and the names of its shown buttons
  const startPage = (app) =>
    app.run((done) =>
      done({
        heading: document.querySelector("h1")?.textContent ?? null,
        buttons: [...document.querySelectorAll("button")]
          .filter((b) => b.getClientRects().length > 0)
          .map((b) => b.textContent.trim()),
        boxes: [...document.querySelectorAll('[role="status"]')].map((e) => e.textContent),
        fits: document.documentElement.scrollHeight <= innerHeight,
      }),
    );

  test("sign-in: valid authorize parameters and PKCE; the tokens in the Secret Service, the expiry in local storage", async () => {
    const home = makeHome();
    const app = await launchInWorld(world, { home });
    try {
      const signedOut = await until(
        () => startPage(app),
        (p) => p.buttons.includes(SIGN_IN_LABEL),
        { what: "the start page's button" },
      );
      assert.deepEqual(
        { heading: signedOut.heading, boxes: signedOut.boxes, fits: signedOut.fits },
        { heading: "Welcome to Vuro Zerore", boxes: [], fits: true },
      );
      await saveScreen(app, "start-signed-out.en");

      const { authorization, tokens, opened } = await signIn(app, world);
      // signed in for the first time, the welcome screen follows (between the two screens, the
      // route's redirect can leave a frame with neither)
      const signedIn = await until(
        () => startPage(app),
        (p) => !p.buttons.includes(SIGN_IN_LABEL) && p.heading !== null && p.heading !== "Welcome to Vuro Zerore",
        { what: "the sign-in button to go and the next screen's heading" },
      );
      assert.deepEqual(
        { heading: signedIn.heading, boxes: signedIn.boxes, fits: signedIn.fits },
        { heading: "You’re signed in", boxes: [], fits: true },
      );
      await saveScreen(app, "start-signed-in.en");

      // the browser got the authorize page, whose redirect became a second start
      assert.equal(opened.outcome, "deep-link", JSON.stringify(opened));
      assert.equal(opened.exitCode, 0);
      assert.ok(opened.url.startsWith("https://tolmar.example/connect/authorize?"), opened.url);
      assert.deepEqual(authorization.problems, []);
      const names = authorization.params.map(([k]) => k);
      assert.deepEqual(names, [
        "client_id",
        "redirect_uri",
        "response_type",
        "scope",
        "state",
        "nonce",
        "code_challenge",
        "code_challenge_method",
      ]);
      const p = Object.fromEntries(authorization.params);
      assert.equal(p.client_id, "vhx-desktop");
      assert.equal(p.redirect_uri, "tolmar-vhx://oauth/callback");
      assert.equal(p.response_type, "code");
      assert.equal(p.scope, "openid profile email roles customer_info offline_access");
      assert.match(p.state, /^[0-9a-f]{64}$/);
      assert.match(p.nonce, /^[0-9a-f]{64}$/);
      assert.notEqual(p.state, p.nonce);
      assert.equal(p.code_challenge_method, "S256");

      // the code exchange: the verifier is the one behind the challenge
      const exchange = world.find("POST /connect/token", (e) => e.form.grant_type === "authorization_code");
      assert.equal(exchange.length, 1);
      const form = exchange[0].form;
      assert.deepEqual(Object.keys(form), ["grant_type", "code", "redirect_uri", "client_id", "code_verifier"]);
      assert.match(form.code_verifier, /^[A-Za-z0-9_-]{43}$/);
      assert.equal(createHash("sha256").update(form.code_verifier).digest("base64url"), p.code_challenge);
      assert.equal(exchange[0].status, 200);
      assert.match(exchange[0].header("content-type"), /^application\/x-www-form-urlencoded/);

      assert.deepEqual(await storedTokens(app), [tokens.access_token, tokens.refresh_token, tokens.id_token]);
      const { local } = await storage(app);
      const expiresAt = Number(local.vhx_auth_expires_at);
      assert.match(local.vhx_auth_expires_at, /^\d+$/);
      assert.ok(Math.abs(expiresAt - (exchange[0].at + tokens.expires_in * 1000)) < 5000, `expiry ${expiresAt}`);
      assert.deepEqual(await sessionItems(app), []);
      // the tokens are short enough for the Secret Service: none of them is in local storage
      const values = Object.values(local).join("\n");
      for (const t of [tokens.access_token, tokens.refresh_token, tokens.id_token]) assert.ok(!values.includes(t));
    } finally {
      await app.quit();
      home.remove();
    }
  });

  test("every sign-in leaves its audit row, also when the page is replaced as soon as the tokens are stored", async () => {
    for (let round = 1; round <= 5; round++) {
      clearKeyring();
      const home = makeHome();
      const app = await launchInWorld(world, { home });
      try {
        await until(() => app.findByRole("button", SIGN_IN_LABEL), Boolean, {
          timeoutMs: 30000,
          what: "the start page's button",
        });
        // the page replaces itself in the first task after the sign-in's last token write (the expiry)
        await app.run((done) => {
          const timer = setInterval(() => {
            if (!localStorage.getItem("vhx_auth_expires_at")) return;
            clearInterval(timer);
            location.assign("/chat");
          }, 0);
          done(true);
        });
        const { tokens } = await signIn(app, world, { expect: "exchange" });
        const rows = () =>
          select(app, "SELECT user_id FROM audit_log WHERE category = 'auth' AND action = 'auth.login.success'").catch(
            () => null,
          );
        const found = await until(rows, (r) => r !== null && r.length > 0, {
          timeoutMs: 20000,
          what: `the audit row of sign-in ${round}`,
        });
        assert.deepEqual(found, [{ user_id: tokens.sub }]);
        const { local } = await storage(app);
        assert.match(local.vhx_auth_expires_at ?? "", /^\d+$/, `round ${round}: the page replaced after the tokens`);
      } finally {
        await app.quit();
        home.remove();
      }
    }
  });

  test("denied consent stores nothing and leaves no sign-in items; the next attempt signs in", async () => {
    const home = makeHome();
    const app = await launchInWorld(world, { home });
    try {
      const exchangesBefore = world.find("POST /connect/token").length;
      const denied = await signIn(app, world, { consent: { error: "access_denied" }, expect: "failure" });
      assert.equal(denied.opened.outcome, "deep-link");
      assert.match(denied.opened.link, /[?&]error=access_denied(&|$)/);
      assert.equal(world.find("POST /connect/token").length, exchangesBefore);
      assert.deepEqual(await storedTokens(app), [null, null, null]);
      assert.equal((await storage(app)).local.vhx_auth_expires_at, undefined);
      assert.deepEqual(await sessionItems(app), []);

      const { tokens } = await signIn(app, world);
      assert.equal(await credential(app, "AUTH_TOKEN"), tokens.access_token);
    } finally {
      await app.quit();
      home.remove();
    }
  });

  test("a short expires_in: the silent renewal rotates the tokens; a refused refresh removes them and the gateway key", async () => {
    const account = world.addAccount({ expiresIn: 130 });
    const home = makeHome();
    let app = await launchInWorld(world, { home });
    try {
      const { tokens } = await signIn(app, world, { consent: { account } });
      const refreshes = () => world.find("POST /connect/token", (e) => e.form.grant_type === "refresh_token");

      // within two minutes of expiry the 60-second timer renews
      const [first] = await world.waitFor("POST /connect/token", {
        timeoutMs: 75000,
        filter: (e) => e.form.grant_type === "refresh_token",
      });
      assert.equal(first.form.refresh_token, tokens.refresh_token);
      assert.equal(first.status, 200);
      const rotated = world.idp.issued.find((t) => t.grant === "refresh_token" && t.sub === account.sub);
      assert.notEqual(rotated.refresh_token, tokens.refresh_token);
      await until(
        () => storedTokens(app),
        (v) => v[0] === rotated.access_token && v[1] === rotated.refresh_token,
        { what: "the rotated tokens" },
      );
      assert.equal(world.idp.refreshTokenState(tokens.refresh_token), "used");
      assert.equal(world.idp.refreshTokenState(rotated.refresh_token), "live");

      // a gateway key is held; the program starts again with it and the stored tokens
      assert.deepEqual(await app.invoke("store_credential", { key: "VARN_API_KEY", value: account.varnKey }), {
        ok: null,
      });
      await sleep(2000);
      await app.quit();
      app = await relaunch(app, world);
      assert.equal(await credential(app, "VARN_API_KEY"), account.varnKey);

      // the session ends at the identity provider: the next renewal is refused
      const before = refreshes().length;
      world.idp.revokeTokens(account.sub);
      const refused = await world.waitFor("POST /connect/token", {
        timeoutMs: 140000,
        count: before + 1,
        filter: (e) => e.form.grant_type === "refresh_token",
      });
      assert.equal(refused.at(-1).status, 400);
      await until(
        async () => [
          ...(await storedTokens(app)),
          await credential(app, "VARN_API_KEY"),
          (await storage(app)).local.vhx_auth_expires_at ?? null,
        ],
        (v) => v.every((x) => x === null),
        { what: "the tokens, the gateway key and the expiry to be removed" },
      );
    } finally {
      await app.quit();
      home.remove();
    }
  });

  test("both windows renew at once against a provider that revokes a grant on reuse: one refresh, both stay signed in", async () => {
    world.idp.onReuse = "revoke";
    world.idp.reuses.length = 0;
    const account = world.addAccount({ expiresIn: 170 });
    const home = makeHome();
    const app = await launchInWorld(world, { home });
    try {
      const { tokens } = await signIn(app, world, { consent: { account } });
      // the renewed tokens live an hour: after the first renewal neither window renews again
      account.expiresIn = 3600;
      await passWelcome(app, "/chat");
      const [mainHandle] = await app.windowHandles();
      assert.equal(xdotool("key", "alt+l").code, 0);
      const quickHandle = await until(async () => (await app.windowHandles()).find((h) => h !== mainHandle), Boolean, {
        timeoutMs: 20000,
        what: "the quick-chat window",
      });
      await app.switchToWindow(quickHandle);
      await app.waitFor(`() => document.querySelector('[data-vhx-screen="QuickChat"] input')`, 20000);

      // each window's 60-second timer finds the token within two minutes of its end; the token
      // endpoint rotates at once but holds its answer, so the other window's tick comes while the
      // first refresh is still under way
      const isRefresh = (e) => e.form.grant_type === "refresh_token";
      // this test's refreshes: those of the world's earlier tests come before
      const earlier = world.find("POST /connect/token", isRefresh).length;
      const refreshes = () => world.find("POST /connect/token", isRefresh).slice(earlier);
      const hold = world.script("POST tolmar.example/connect/token", { hold: true, when: isRefresh });
      await world.waitFor("POST /connect/token", { timeoutMs: 90000, count: earlier + 1, filter: isRefresh });
      // the other window has asked too: it waits for its turn (or, were it not to, its request came)
      const waiting = async () => {
        let pending = 0;
        for (const handle of [mainHandle, quickHandle]) {
          await app.switchToWindow(handle);
          pending += await app.run((done) =>
            navigator.locks.query().then(
              (s) => done(s.pending.length),
              () => done(0),
            ),
          );
        }
        return pending > 0 || refreshes().length > 1;
      };
      await until(waiting, Boolean, { timeoutMs: 75000, intervalMs: 250, what: "the other window's renewal" });
      hold.release();
      hold.remove();

      const renewed = await until(
        () => world.idp.issued.find((t) => t.grant === "refresh_token" && t.sub === account.sub),
        Boolean,
        { what: "the renewed tokens" },
      );
      await until(
        () => storedTokens(app),
        (v) => v[0] === renewed.access_token && v[1] === renewed.refresh_token,
        { what: "the renewed tokens in the Secret Service" },
      );
      // the window that waited took the stored tokens: nothing more reaches the provider
      await until(async () => !(await waiting()), Boolean, { what: "no renewal left waiting" });
      assert.equal(refreshes().length, 1);
      assert.equal(refreshes()[0].form.refresh_token, tokens.refresh_token);
      assert.deepEqual(world.idp.reuses, []);
      assert.equal(world.idp.refreshTokenState(renewed.refresh_token), "live");

      // both windows are still signed in: the main one shows the chat and no session warning,
      // the quick one asks the gateway with the renewed access token
      await app.switchToWindow(mainHandle);
      assert.deepEqual(
        await app.run((done) =>
          done([
            location.pathname,
            Boolean(document.querySelector('[data-testid="chat-input"]')),
            Boolean(document.querySelector('[data-vhx-banner="session-warning"]')),
          ]),
        ),
        ["/chat", true, false],
      );
      await app.switchToWindow(quickHandle);
      world.gateway.reply = "Still signed in.";
      const asked = world.requests.length;
      await app.type(await app.find('[data-vhx-screen="QuickChat"] input'), "Are you there?\uE007");
      await app.waitFor(
        `() => document.querySelector("[data-vhx-quick-answer]")?.textContent === "Still signed in."`,
        20000,
      );
      const [req] = world.find("POST /v1/chat/completions", (e) => world.requests.indexOf(e) >= asked);
      assert.equal(req.status, 200);
      assert.equal(req.authKind, "oidc");
      assert.equal(req.header("authorization"), "Bearer " + renewed.access_token);
      assert.equal(refreshes().length, 1);
    } finally {
      world.idp.onReuse = "refuse";
      await app.quit();
      home.remove();
    }
  });
}
