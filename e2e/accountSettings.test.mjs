// The account screens in the real program against the test world, signed in as an administrator:
// the payment-method switch and its two web-API writes, the automatic top-up queued in the real
// database and replayed with the row id, a provider key that reaches the web API and the Secret
// Service (deleted only after Yes in the desktop dialog), the sync diagnostics copied and saved
// through the save dialog, and the screens in English and Norwegian.
// Outside the test network namespace this file starts itself again inside it.
import { test, after, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { answerFileDialog, makeHome, savedFile, saveScreen, sleep, xdotool } from "./lib/harness.mjs";
import { testsInTestNamespace } from "./lib/netns.mjs";
import {
  startWorld,
  launchInWorld,
  signIn,
  clearKeyring,
  secret,
  select,
  sql,
  focusWindow,
  passWelcome,
  until,
} from "./lib/world.mjs";
import { providerKeyEntry } from "./fakes/accounts.mjs";

if (
  await testsInTestNamespace("account screens end to end (inside the test network namespace)", import.meta.url, {
    // with a default route, so the web view counts itself online
    uplink: true,
  })
) {
  const world = await startWorld({});
  after(() => world.stop());
  beforeEach(() => {
    world.clearScripts();
    clearKeyring();
    // each test starts as a credit customer in English (earlier tests switch both on the account)
    world.account.customerType = "credit";
    world.account.preferredCulture = "en-US";
    for (const slot of Object.values(world.reads.billingSettings)) if (slot.body) slot.body.customer_type = "credit";
  });

  async function signedIn(home = makeHome()) {
    const app = await launchInWorld(world, { home });
    await signIn(app, world, { consent: { claims: { roles: "Admin" } } });
    await passWelcome(app, "/chat");
    return app;
  }

  // the router follows a history entry the page adds itself
  const go = (app, path) =>
    app.run((done, path) => {
      history.pushState({}, "", path);
      window.dispatchEvent(new PopStateEvent("popstate"));
      done(true);
    }, path);

  const text = (app) => app.run((done) => done(document.body.innerText));
  const shows = (app, wanted) =>
    until(
      () => text(app),
      (t) => t.includes(wanted),
      { what: `"${wanted}" on screen` },
    );

  // clicks the shown, usable button whose accessible name (aria-label, else its text) is `name`
  async function press(app, name) {
    await until(
      () =>
        app.run((done, name) => {
          const b = [...document.querySelectorAll("button")].find(
            (el) =>
              el.getClientRects().length > 0 &&
              !el.disabled &&
              (el.getAttribute("aria-label") ?? el.textContent).replace(/\s+/g, " ").trim() === name,
          );
          b?.click();
          done(!!b);
        }, name),
      Boolean,
      { what: `the "${name}" button` },
    );
  }

  // both languages of the screen at `path`: the language goes through the appearance tab's selector
  async function screens(app, path, name, wanted, before = async () => undefined) {
    for (const [lang, label] of [
      ["en", wanted[0]],
      ["nb", wanted[1]],
    ]) {
      await go(app, "/settings?tab=appearance");
      await shows(app, "Alt + L");
      // the appearance tab's own module may still be loading where another screen shows the shortcut
      await until(
        () =>
          app.run((done) =>
            done([...document.querySelectorAll("select")].some((s) => [...s.options].some((o) => o.value === "nb"))),
          ),
        Boolean,
        { what: "the language selector" },
      );
      await app.run((done, lang) => {
        const select = [...document.querySelectorAll("select")].find((s) =>
          [...s.options].some((o) => o.value === "nb"),
        );
        const set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set;
        set.call(select, lang);
        select.dispatchEvent(new Event("change", { bubbles: true }));
        done(true);
      }, lang);
      await go(app, path);
      await shows(app, label);
      await before();
      await sleep(300);
      await saveScreen(app, `${name}-${lang}`);
    }
  }

  test("switch to own key: customer-type and api-settings writes, then the routing card", async () => {
    const app = await signedIn();
    try {
      await go(app, "/settings?tab=billing");
      await shows(app, "Switch to own API keys");
      // the switch acts once the billing settings have come (the tab reads them at mount)
      await world.waitFor("GET /api/billing/settings", { count: 1 });
      await sleep(500);
      await saveScreen(app, "billing-credit-en");
      const before = world.requests.length;
      await press(app, "Switch to own API keys");
      const put = await world.waitFor("PUT /api/me/customer-type", { count: 1 });
      assert.deepEqual(put[0].json, { customer_type: "api" });
      const mode = await world.waitFor("PUT /api/me/api-settings", { filter: (e) => e.json?.apiMode === "own-key" });
      assert.ok(mode.length >= 1);
      await shows(app, "Direct to provider");
      await shows(app, "You are now on your own provider key");
      assert.equal(world.account.customerType, "api");
      assert.ok(world.requests.length > before);
      await saveScreen(app, "billing-ownkey-en");
      await screens(app, "/settings?tab=billing", "billing-ownkey", ["Direct to provider", "Direkte til leverandør"]);
    } finally {
      await app.quit();
    }
  });

  test("auto top-up answered 503: one row in the database, replayed with its id as Idempotency-Key", async () => {
    world.account.autoTopup = false;
    const app = await signedIn();
    try {
      await go(app, "/settings?tab=billing");
      const failing = world.script("PUT /api/me/autotopup", { status: 503, body: "" });
      await press(app, "Turn on");
      await shows(app, "(HTTP 503)");
      const rows = await until(
        () => select(app, "SELECT id, kind, body FROM outbox WHERE kind = 'autotopup'"),
        (r) => r.length === 1,
        { what: "the queued row" },
      );
      assert.deepEqual(JSON.parse(rows[0].body), { enabled: true });
      failing.remove();
      // the outbox worker holds a fresh row back for a while; the focus drain sends it once due
      await sql(app, [
        {
          query:
            "UPDATE outbox SET next_retry_at = '2000-01-01T00:00:00.000Z', created_at = '2000-01-01T00:00:00.000Z'",
        },
      ]);
      await until(
        async () => {
          await focusWindow(app);
          return world.find("PUT /api/me/autotopup", (e) => !e.scripted);
        },
        (found) => found.length > 0,
        { timeoutMs: 30000, what: "the replay" },
      );
      const replay = world.find("PUT /api/me/autotopup", (e) => !e.scripted)[0];
      assert.equal(replay.header("idempotency-key"), rows[0].id);
      assert.equal(world.account.autoTopup, true);
      await until(
        () => select(app, "SELECT id FROM outbox WHERE kind = 'autotopup'"),
        (r) => r.length === 0,
        {
          what: "the row to go",
        },
      );
    } finally {
      await app.quit();
    }
  });

  // answers the desktop dialog on top with one key press
  async function answerDialog(key) {
    for (let i = 0; i < 50; i++) {
      const ids = xdotool("search", "--onlyvisible", "--name", "^Vuro Zerore$").out.split("\n").filter(Boolean);
      if (ids.length >= 2) {
        xdotool("windowfocus", "--sync", ids[ids.length - 1]);
        xdotool("key", key);
        return;
      }
      await sleep(100);
    }
    throw new Error("no dialog appeared");
  }

  test("an OpenAI key: created on the web API and in the Secret Service; deleted only after Yes", async () => {
    const KEY = "sk-proj-e2e" + "x".repeat(30);
    const app = await signedIn();
    try {
      await go(app, "/my-api-keys");
      await shows(app, "Add a provider key");
      await app.run((done, key) => {
        const input = document.querySelector('input[aria-label="API key"]');
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, key);
        input.dispatchEvent(new Event("input", { bubbles: true }));
        done(true);
      }, KEY);
      await shows(app, "Provider detected: OpenAI");
      await press(app, "Save key");
      const post = await world.waitFor("POST /api/me/provider-keys", { count: 1 });
      assert.deepEqual(post[0].json, { provider: "openai", key: KEY });
      await until(
        () => secret(app, "PROVIDER_API_KEY_OPENAI"),
        (v) => typeof v === "string" && v.includes(KEY),
        {
          what: "the key in the Secret Service",
        },
      );
      await shows(app, "OpenAI");
      await saveScreen(app, "my-api-keys-en");
      await press(app, "Delete");
      // Escape is Cancel, Alt+O the dialog's OK
      await answerDialog("Escape");
      await sleep(1000);
      assert.equal(world.find("DELETE /api/me/provider-keys/openai").length, 0);
      await press(app, "Delete");
      await answerDialog("alt+o");
      await world.waitFor("DELETE /api/me/provider-keys/openai", { count: 1 });
      await until(
        () => secret(app, "PROVIDER_API_KEY_OPENAI"),
        (v) => !v,
        { what: "the key to leave the Secret Service" },
      );
      // the POST is the one write: the store took it over without writing again
      assert.equal(world.find("POST /api/me/provider-keys").length, 1);
      assert.equal(world.find("PUT /api/me/provider-keys/openai").length, 0);
    } finally {
      await app.quit();
    }
  });

  test("sync diagnostics: copied and saved through the GTK dialog in the documents folder, 17 probes, no secret", async () => {
    // the user's documents folder as xdg-user-dirs names it
    const home = makeHome();
    const documents = join(home.dir, "Dokumenter");
    mkdirSync(documents);
    writeFileSync(join(home.env.XDG_CONFIG_HOME, "user-dirs.dirs"), 'XDG_DOCUMENTS_DIR="$HOME/Dokumenter"\n');
    const app = await signedIn(home);
    try {
      await go(app, "/profile");
      // the debug card of an administrator, opened
      await until(
        () =>
          app.run((done) => {
            const header = [...document.querySelectorAll("button")].find((b) => b.querySelector("svg.lucide-bug"));
            header?.click();
            done(!!header);
          }),
        Boolean,
        { what: "the debug card" },
      );
      await press(app, "Kjør sync-diagnose");
      const copyButton = await until(() => app.findByRole("button", "Kopier"), Boolean, {
        timeoutMs: 60000,
        what: "the finished report",
      });
      // a pointer click: the clipboard takes text only from the user's own gesture
      await app.click(copyButton);
      const copied = await until(
        () => spawnSync("xclip", ["-o", "-selection", "clipboard"], { encoding: "utf8" }).stdout ?? "",
        (t) => t.startsWith("# VHX sync-diagnose"),
        { what: "the report on the clipboard" },
      );
      await press(app, "Lagre som .md");
      await answerFileDialog();
      // the proposed name alone: the dialog opened in the documents folder
      const file = join(documents, "vhx-sync-diagnose.md");
      const saved = (await savedFile(file, "the saved report")).toString("utf8");
      assert.equal(saved, copied);
      assert.equal(saved.match(/^### GET https:\/\//gm)?.length, 17);
      // neither the access token nor the gateway key, nor any 8 characters of them
      const token = await secret(app, "AUTH_TOKEN");
      for (const value of [token, world.account.varnKey]) {
        assert.ok(value && value.length >= 8);
        for (let i = 0; i + 8 <= value.length; i++)
          assert.ok(!saved.includes(value.slice(i, i + 8)), "a piece of a secret");
      }
    } finally {
      await app.quit();
      home.remove();
    }
  });

  test("an own-key customer's provider detail: the key's balance, then when it was checked", async () => {
    world.account.customerType = "api";
    const key = providerKeyEntry("openai", "sk-test-balance-0001");
    Object.assign(key, { balanceUsd: 12.5, balanceStatus: "ok", balanceCheckedAt: "2026-12-01T09:30:00Z" });
    world.account.providerKeys.push(key);
    const app = await signedIn();
    try {
      // the balance and the time it was checked, parted as the key's other facts are
      const balanceLine = /(Provider balance|Saldo hos leverandøren): \$12\.5000( · (Checked|Sjekket) )?/;
      await screens(
        app,
        "/settings/providers/openai",
        "provider-balance",
        ["Provider balance", "Saldo hos"],
        async () => {
          const shown = await until(
            () => text(app),
            (t) => balanceLine.test(t),
            { what: "the balance line" },
          );
          assert.ok(shown.match(balanceLine)[2], shown.match(balanceLine)[0]);
        },
      );
    } finally {
      world.account.providerKeys.splice(world.account.providerKeys.indexOf(key), 1);
      await app.quit();
    }
  });

  test("the screens in English and Norwegian", async () => {
    const app = await signedIn();
    try {
      await screens(app, "/settings?tab=appearance", "appearance", ["Appearance", "Utseende"]);
      await screens(app, "/settings?tab=models", "models", ["Model preferences", "Modell"]);
      await screens(app, "/settings?tab=notifications", "notifications", ["Low balance", "Lav saldo"]);
      await screens(app, "/settings?tab=agent", "agent", ["Earn with Tolmar", "Tolmar"]);
      await screens(app, "/settings?tab=billing", "billing-credit", ["Switch to own API keys", "egne"]);
      await screens(app, "/settings/providers", "providers", ["Providers", "Leverand"]);
      await screens(app, "/settings/providers/openai", "provider-detail", ["Models", "Modeller"]);
      await screens(app, "/my-api-keys", "my-api-keys", ["My API keys", "API"]);
      // the profile with its debug card open
      await screens(app, "/profile", "profile", ["Profile", "Profil"], () =>
        app.run((done) => {
          const header = [...document.querySelectorAll("button")].find((b) => b.querySelector("svg.lucide-bug"));
          header?.click();
          done(!!header);
        }),
      );
    } finally {
      await app.quit();
    }
  });
}
