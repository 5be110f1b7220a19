// The first start of the real program in the test world: the sign-in screen (idle, then waiting
// on the browser), the welcome screen and its payment choice, the route after it, the layout's
// banners and the logout dialog, each saved as a screenshot in English and Norwegian. A profile
// whose balance level is "warn" gives one desktop notification on a stand-in of the desktop's
// notification service, and none after a restart.
import { test, after, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { makeHome, saveScreen, scaled, sleep } from "./lib/harness.mjs";
import { testsInTestNamespace } from "./lib/netns.mjs";
import { startNotificationDaemon } from "./fakes/notifications.mjs";
import { startWorld, launchInWorld, relaunch, signIn, clearKeyring, reloadWith, storage, until } from "./lib/world.mjs";

if (
  await testsInTestNamespace(
    "first start, sign-in, welcome and banners (inside the test network namespace)",
    import.meta.url,
    {
      uplink: true,
    },
  )
) {
  const world = await startWorld();
  const notifications = await startNotificationDaemon();
  after(async () => {
    await notifications.stop();
    await world.stop();
  });
  beforeEach(() => {
    world.clearScripts();
    clearKeyring();
  });

  // what the page shows: path, main heading, shown buttons, alerts and status boxes
  const page = (app) =>
    app.run((done) =>
      done({
        path: location.pathname,
        heading: document.querySelector("h1,h2")?.textContent ?? null,
        buttons: [...document.querySelectorAll("button")]
          .filter((b) => b.getClientRects().length > 0)
          .map((b) => (b.getAttribute("aria-label") ?? b.textContent).trim()),
        banners: [...document.querySelectorAll("[data-vhx-banner]")].map((b) => b.dataset.vhxBanner),
        dialog: document.querySelector('[role="dialog"]')?.textContent ?? null,
        text: document.body.textContent,
      }),
    );
  const settings = async (app) => JSON.parse((await storage(app)).local["vhx-settings"] ?? "{}").state ?? {};
  const pressButton = async (app, name) =>
    app.click(await until(() => app.findByRole("button", name), Boolean, { what: `the button "${name}"` }));
  // a full load of a path of our own origin (the page answers before it goes)
  const load = (app, path) =>
    app.run((done, p) => {
      done(true);
      setTimeout(() => location.replace(p), 0);
    }, path);
  // ends a run of the program once, however often it is asked to
  const quit = (app) => (app.ended ??= app.quit().catch(() => undefined));
  // a probe that meets the page while it is being replaced (a redirect, a reload) is asked again
  const screenIs = (app, what, ok) =>
    until(
      () => page(app).catch(() => null),
      (p) => p !== null && ok(p),
      { what, timeoutMs: 20000 },
    );

  test(
    "first start: sign-in (idle, awaiting), welcome, the payment choice stored, then /chat with the account's balance",
    { timeout: scaled(120000) },
    async () => {
      const account = world.addAccount({ credits: { balance: 12.34, lowBalanceLevel: "ok" } });
      const app = await launchInWorld(world, { home: makeHome() });
      try {
        await load(app, "/onboarding");
        await screenIs(
          app,
          "the sign-in screen",
          (p) => p.path === "/onboarding" && p.heading === "Welcome to Vuro Zerore",
        );
        await saveScreen(app, "signin-idle-en");
        await pressButton(app, "NO");
        const nb = await screenIs(
          app,
          "the Norwegian sign-in screen",
          (p) => p.heading === "Velkommen til Vuro Zerore",
        );
        assert.ok(nb.buttons.includes("Logg inn med Tolmar"), nb.buttons.join(", "));
        await saveScreen(app, "signin-idle-nb");

        // the token answer is held: the screen waits on the browser
        const held = world.script("POST tolmar.example/connect/token", { hold: true, times: 1 });
        world.idp.consent({ account });
        await pressButton(app, "Logg inn med Tolmar");
        await until(
          () => held.count,
          (n) => n === 1,
          { what: "the held token exchange" },
        );
        await screenIs(app, "the waiting screen", (p) => p.buttons.includes("Venter på innlogging…"));
        await saveScreen(app, "signin-awaiting-nb");
        await pressButton(app, "EN");
        await screenIs(app, "the English waiting screen", (p) => p.buttons.includes("Waiting for sign-in…"));
        await saveScreen(app, "signin-awaiting-en");
        held.release();

        await screenIs(app, "the welcome screen", (p) => p.path === "/welcome" && p.heading === "You’re signed in");
        await saveScreen(app, "welcome-en");
        await pressButton(app, "NO");
        await screenIs(app, "the Norwegian welcome screen", (p) => p.heading === "Du er logget inn");
        await saveScreen(app, "welcome-nb");
        await pressButton(app, "EN");
        await pressButton(app, "Continue");
        await screenIs(app, "the route after the welcome", (p) => p.path === "/chat");

        const [put] = await world.waitFor("PUT /api/me/customer-type");
        assert.deepEqual(put.json, { customer_type: "credit" });
        assert.equal(account.customerType, "credit");
        const stored = await settings(app);
        assert.equal(stored.welcomeCompleted, true);
        assert.equal(stored.apiMode, "varn-credits");
        assert.equal(stored.isConnectedToTolmar, true);
        const trace = JSON.parse((await storage(app)).local.vhx_signin_trace);
        assert.ok(
          trace.some((l) => l.endsWith("SQLite USER_ID/USER_EMAIL written + verified")),
          trace.join("\n"),
        );

        // the next start finds the sign-in, reads the profile and greets with the account's balance;
        // the welcome is not shown again
        await quit(app);
        const again = await relaunch(app, world);
        try {
          await load(again, "/welcome");
          const greeted = await until(
            () => again.run((done) => done(document.querySelector("[data-vhx-toast]")?.textContent ?? null)),
            Boolean,
            { what: "the welcome-back toast", intervalMs: 50, timeoutMs: 20000 },
          );
          assert.match(greeted, /Welcome back, Test User \d+/);
          assert.match(greeted, /Balance: \$12\.3400/);
          assert.equal((await page(again)).path, "/chat");
        } finally {
          await quit(again);
        }
      } finally {
        await quit(app);
      }
    },
  );

  test(
    'the welcome\'s "Own API keys" choice: own-key mode stored, then the API keys screen (not the chat)',
    { timeout: scaled(120000) },
    async () => {
      const account = world.addAccount({});
      const putsBefore = world.find("PUT /api/me/customer-type").length;
      const app = await launchInWorld(world, { home: makeHome() });
      try {
        await signIn(app, world, { consent: { account } });
        await screenIs(app, "the welcome screen", (p) => p.path === "/welcome" && p.heading === "You’re signed in");
        // every route the page takes from here on, in order
        await app.run((done) => {
          window.__vhxRoutes = [];
          for (const name of ["pushState", "replaceState"]) {
            const original = history[name].bind(history);
            history[name] = (state, unused, url) => (
              window.__vhxRoutes.push(String(url)),
              original(state, unused, url)
            );
          }
          const card = [...document.querySelectorAll("button")].find((b) => b.textContent.startsWith("Own API keys"));
          card.click();
          done(card.getAttribute("aria-pressed"));
        });
        await pressButton(app, "Continue");
        // the keys screen shown, and the page at rest (a guard's redirect is an effect of the same commit)
        const shown = await until(
          () =>
            app
              .run((done) =>
                requestAnimationFrame(() =>
                  requestAnimationFrame(() =>
                    setTimeout(() =>
                      done({
                        path: location.pathname,
                        routes: window.__vhxRoutes,
                        title: document.querySelector("[data-vhx-layout] h1")?.textContent ?? null,
                      }),
                    ),
                  ),
                ),
              )
              .catch(() => null),
          // the keys screen's heading, or any other route once the page is at rest there
          (p) => p !== null && p.routes.length > 0 && (p.title !== null || p.path !== "/my-api-keys"),
          { what: "the screen after the welcome", timeoutMs: 20000 },
        );
        assert.deepEqual(shown, { path: "/my-api-keys", routes: ["/my-api-keys"], title: "My API keys" });
        const puts = await world.waitFor("PUT /api/me/customer-type", { count: putsBefore + 1 });
        assert.deepEqual(puts.at(-1).json, { customer_type: "api" });
        const stored = await settings(app);
        assert.equal(stored.welcomeCompleted, true);
        assert.equal(stored.apiMode, "own-key");
        await saveScreen(app, "welcome-own-keys-after-en");
        // the language comes from the profile at each start
        account.preferredCulture = "nb-NO";
        await load(app, "/my-api-keys");
        await screenIs(
          app,
          "the Norwegian API keys screen",
          (p) => p.path === "/my-api-keys" && p.text.includes("Mine API-nøkler"),
        );
        await saveScreen(app, "welcome-own-keys-after-nb");
      } finally {
        await quit(app);
      }
    },
  );

  test(
    'a profile level "warn": one desktop notification, none after a restart',
    { timeout: scaled(120000) },
    async () => {
      const account = world.addAccount({ credits: { balance: 0.8, lowBalanceLevel: "warn" } });
      const before = notifications.notifies().length;
      const first = await launchInWorld(world, { home: makeHome() });
      const runs = [first];
      try {
        // the sign-in screen itself reads no balance: the next start reads the profile
        await signIn(first, world, { consent: { account } });
        await sleep(1000);
        assert.equal(notifications.notifies().length, before);
        await quit(first);

        const second = await relaunch(first, world);
        runs.push(second);
        await until(
          () => notifications.notifies().length,
          (n) => n === before + 1,
          { what: "the Notify call", timeoutMs: 20000 },
        );
        const [shown] = notifications.notifies().slice(before);
        assert.equal(shown.summary, "Your balance is getting low");
        assert.equal(shown.body, "Top up your credits soon to keep chatting without interruption.");
        assert.equal((await settings(second)).lastToastedLowBalanceLevel, "warn");
        await quit(second);

        const profileReads = world.find("GET /api/me").length;
        const third = await relaunch(first, world);
        runs.push(third);
        await until(
          () => world.find("GET /api/me").length,
          (n) => n > profileReads,
          { what: "the profile read again" },
        );
        await until(
          () => settings(third),
          (s) => s.lowBalanceLevel === "warn",
          { what: "the level applied" },
        );
        await sleep(2000);
        assert.equal(notifications.notifies().length, before + 1);
      } finally {
        for (const run of runs) await quit(run);
      }
    },
  );

  test(
    "the layout's banners (update, suspension, rate limit) and the logout dialog",
    { timeout: scaled(120000) },
    async () => {
      const account = world.addAccount({});
      const { latestVersion, accountStatus } = world.reads;
      world.reads.latestVersion = {
        status: 200,
        body: {
          version: "99.0.0",
          publishedUtc: "2026-12-01T00:00:00Z",
          downloadUrl: "https://tolmar.example/download/vhx",
          releaseNotes: "# 99.0.0\n- Faster start and a new welcome screen",
        },
      };
      world.reads.accountStatus = { account_age_days: 400, arrears_usd: 62.5, suspended: true, in_collections: false };
      const app = await launchInWorld(world, { home: makeHome() });
      try {
        await signIn(app, world, { consent: { account } });
        // through the welcome screen to the layout
        await screenIs(app, "the welcome screen", (p) => p.path === "/welcome" && p.heading === "You’re signed in");
        await pressButton(app, "Continue");
        await screenIs(app, "the layout", (p) => p.path === "/chat");
        for (const lang of ["en", "nb"]) {
          // the language comes from the profile at each start
          account.preferredCulture = lang === "en" ? "en-US" : "nb-NO";
          await reloadWith(app, "/chat", {
            rateLimitInfo: { retryAfterSec: 600, limit: 60, setAt: Date.now() },
          });
          const p = await screenIs(
            app,
            `the three banners (${lang})`,
            // in the profile's language, which the new page takes from its first profile read
            (s) =>
              s.path === "/chat" && s.banners.length >= 3 && s.buttons.includes(lang === "en" ? "Log out" : "Logg ut"),
          );
          assert.deepEqual(p.banners, ["update", "suspension", "rate-limit"]);
          await saveScreen(app, `banners-${lang}`);
          await pressButton(app, lang === "en" ? "Log out" : "Logg ut");
          const d = await screenIs(app, `the logout dialog (${lang})`, (s) => s.dialog !== null);
          assert.ok(d.dialog.includes(lang === "en" ? "Log out?" : "Logge ut?"), d.dialog);
          await saveScreen(app, `logout-dialog-${lang}`);
          await pressButton(app, lang === "en" ? "Cancel" : "Avbryt");
          await screenIs(app, "the dialog closed", (s) => s.dialog === null);
        }
        // the dialog's Log out ends the session and returns to the sign-in screen
        await pressButton(app, "Logg ut");
        await screenIs(app, "the dialog", (s) => s.dialog !== null);
        const confirm = await app.run((done) =>
          done(!!document.querySelector('[role="dialog"] button.bg-varn-danger')?.click() || true),
        );
        assert.ok(confirm);
        await screenIs(app, "the sign-in screen after logout", (s) => s.path === "/onboarding");
        assert.equal((await settings(app)).isConnectedToTolmar, false);
      } finally {
        Object.assign(world.reads, { latestVersion, accountStatus });
        await quit(app);
      }
    },
  );
}
