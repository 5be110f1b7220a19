// The client services in the real program against the test world, signed in through the start
// page: the model catalog in the local table and the version poll, the web API's colours on the
// document root, the gateway key, the agent row and the exchange rate, the connectivity boxes
// (health answers and the desktop's network going away), and the embedded PDF worker.
// Outside the test network namespace this file starts itself again inside it, with a default
// route so that the desktop's network monitor reports a network.
import { test, after, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { makeHome, saveScreen, sleep, ROOT } from "./lib/harness.mjs";
import { inTestNamespace, runInTestNamespace } from "./lib/netns.mjs";
import {
  startWorld,
  launchInWorld,
  relaunch,
  signIn,
  clearKeyring,
  credential,
  select,
  storage,
  focusWindow,
  until,
} from "./lib/world.mjs";

if (!(await inTestNamespace())) {
  test("client services end to end (inside the test network namespace)", async () => {
    const file = fileURLToPath(import.meta.url);
    const { code, output } = await runInTestNamespace(["--test", "--test-reporter=tap", "--test-concurrency=1", file], {
      uplink: true,
    });
    assert.equal(code, 0, output);
    assert.match(output, /^# pass [1-9]/m, output);
  });
} else {
  // the profile names no rate of its own here, so the rate comes from the exchange-rate document
  const world = await startWorld({ accounts: [{ agentCode: "AGT-7", credits: { usdToNokRate: 0 } }] });
  after(() => world.stop());
  beforeEach(() => {
    world.clearScripts();
    clearKeyring();
  });

  // an account whose preferred culture is Norwegian
  const norwegian = world.addAccount({ preferredCulture: "nb-NO" });

  // signed in, then started again: the sign-in screen stores the sign-in, and a start that finds
  // it reads the profile (rate, language, agent row)
  async function signedIn(account) {
    const first = await launchInWorld(world, { home: makeHome() });
    await signIn(first, world, account ? { consent: { account } } : {});
    await first.quit();
    return relaunch(first, world);
  }

  // the texts of the offline and reconnected boxes
  const OFFLINE = "You are offline";
  const RECONNECTED = "Back online";
  const OFFLINE_NB = "Du er frakoblet";
  const RECONNECTED_NB = "Tilkoblet igjen";
  const boxes = (app) =>
    app.run((done) =>
      done([...document.querySelectorAll('[role="status"] [data-vhx-title]')].map((e) => e.textContent)),
    );

  // health 500 until the offline box shows `offline`, then 200 until the reconnected box shows
  // `reconnected`; each box saved as connectivity-<box>.<lang>.png. Answers when the second box came.
  async function healthDownAndUp(app, { offline, reconnected, lang }) {
    world.reads.health.status = 500;
    await focusWindow(app);
    await until(
      () => boxes(app),
      (b) => b.length === 1 && b[0] === offline,
      { what: `the offline box "${offline}"` },
    );
    await saveScreen(app, `connectivity-offline.${lang}`);
    world.reads.health.status = 200;
    await focusWindow(app);
    await until(
      () => boxes(app),
      (b) => b.length === 1 && b[0] === reconnected,
      { what: `the reconnected box "${reconnected}"` },
    );
    const shown = Date.now();
    await saveScreen(app, `connectivity-reconnected.${lang}`);
    return shown;
  }

  test("models from the fake catalog in the table; a version bump brings one allowed-models and one bootstrap request", async () => {
    const app = await signedIn();
    try {
      const ids = world.catalog.models.map((m) => m.id).sort();
      const rows = await until(
        () => select(app, "SELECT id, provider FROM models ORDER BY id"),
        (r) => r.length === ids.length,
        { what: "the models table" },
      );
      assert.deepEqual(
        rows.map((r) => r.id),
        ids,
      );
      assert.equal(rows.find((r) => r.id === "gpt-4o-mini").provider, "OpenAI");
      // the poll has recorded the first version, and the start has read the allowed models (it reads
      // them after the table and the preferences, so on a loaded machine that read can come after the
      // first poll); a focus polls again
      await world.waitFor("GET /api/catalog/v1/version");
      await world.waitFor("GET /api/me/allowed-models");
      world.catalog.version = "2024.2";
      world.catalog.models.push({
        id: "mistral-large",
        provider_id: "mistral",
        display_name: "Mistral Large",
        max_output_tokens: 0,
      });
      world.reads.allowedModels.ids.push("mistral-large");
      await focusWindow(app);
      await until(
        () => select(app, "SELECT id FROM models WHERE id = 'mistral-large'"),
        (r) => r.length === 1,
        { what: "the new model" },
      );
      await sleep(1000);
      // counted from the poll that met the new version: the start's own reads may land late
      const bumped = world.find("GET /api/catalog/v1/version", (e) => e.answerBody.includes("2024.2"))[0].seq;
      const since = (route) => world.find(route, (e) => e.seq > bumped).length;
      assert.equal(since("GET /api/me/allowed-models"), 1);
      assert.equal(since("GET /api/catalog/v1/bootstrap"), 1);
      // the same version again reloads nothing
      await focusWindow(app);
      await sleep(1000);
      assert.equal(since("GET /api/catalog/v1/bootstrap"), 1);
    } finally {
      await app.quit();
    }
  });

  test("the web API's colours on :root, the gateway key in the Secret Service, the agent row, the fake rate in the settings", async () => {
    const app = await signedIn();
    try {
      const colour = await until(
        () =>
          app.run((done) =>
            done(getComputedStyle(document.documentElement).getPropertyValue("--color-varn-accent").trim()),
          ),
        (v) => v === world.reads.designTokens.tokens["varn-accent"],
        { what: "the design token" },
      );
      assert.equal(colour, world.reads.designTokens.tokens["varn-accent"]);
      const key = await until(() => credential(app, "VARN_API_KEY"), Boolean, { what: "the gateway key" });
      assert.equal(key, world.account.varnKey);
      const agent = await until(
        () => select(app, "SELECT value FROM settings WHERE key = 'AGENT_ID'"),
        (r) => r[0]?.value,
        { what: "the agent row" },
      );
      assert.equal(agent[0].value, "AGT-7");
      const saved = await until(
        async () => JSON.parse((await storage(app)).local["vhx-settings"] ?? "{}").state,
        (s) => s?.usdToNokRate === 10.87,
        {
          what: "the rate in vhx-settings",
        },
      );
      assert.equal(saved.usdToNokRate, 10.87);
      // the key never went into the settings
      assert.ok(!JSON.stringify(saved).includes(key));
    } finally {
      await app.quit();
    }
  });

  test("health 500: the offline box; 200: the reconnected box for about 4 s; the route gone: offline at once, no probe", async () => {
    const app = await signedIn();
    try {
      const shown = await healthDownAndUp(app, { offline: OFFLINE, reconnected: RECONNECTED, lang: "en" });
      await until(
        () => boxes(app),
        (b) => b.length === 0,
        { what: "the reconnected box to go", intervalMs: 50 },
      );
      const ms = Date.now() - shown;
      assert.ok(ms > 3000 && ms < 6000, `the reconnected box stood ${ms} ms`);

      // the desktop loses its network: the web view says offline without a probe
      const uplink = process.env.VHX_NETNS_UPLINK;
      assert.ok(uplink, "the namespace has an uplink");
      const probes = world.find("GET /api/health").length;
      assert.equal(spawnSync("ip", ["route", "del", "default"]).status, 0);
      try {
        await until(
          () => boxes(app),
          (b) => b[0] === OFFLINE,
          { what: "the offline box after the route went" },
        );
        await focusWindow(app);
        await sleep(1500);
        assert.equal(world.find("GET /api/health").length, probes);
      } finally {
        spawnSync("ip", ["route", "add", "default", "via", "10.254.0.1", "dev", uplink]);
      }
      // the network comes back: a probe, and the reconnected box
      await until(
        () => boxes(app),
        (b) => b[0] === RECONNECTED,
        { what: "the reconnected box after the route came back" },
      );
      assert.ok(world.find("GET /api/health").length > probes);
    } finally {
      await app.quit();
    }
  });

  test("a Norwegian account: the boxes in Norwegian, then the signed-in start page", async () => {
    const app = await signedIn(norwegian);
    try {
      await healthDownAndUp(app, { offline: OFFLINE_NB, reconnected: RECONNECTED_NB, lang: "nb" });
      await until(
        () => boxes(app),
        (b) => b.length === 0,
        { what: "the reconnected box to go" },
      );
      const page = await app.run((done) =>
        done({
          heading: document.querySelector("h1")?.textContent,
          buttons: [...document.querySelectorAll("button")]
            .filter((b) => b.getClientRects().length > 0)
            .map((b) => b.textContent.trim()),
        }),
      );
      // the welcome screen, in Norwegian
      assert.equal(page.heading, "Du er logget inn");
      assert.ok(page.buttons.includes("Fortsett"), page.buttons.join(", "));
      await saveScreen(app, "start-signed-in.nb");
    } finally {
      await app.quit();
    }
  });

  test("a page script starts the embedded PDF worker and gets its first message", async () => {
    const worker = readdirSync(join(ROOT, "native", "dist", "assets")).find((f) => /^pdf\.worker.*\.mjs$/.test(f));
    assert.ok(worker, "the worker is among the embedded assets");
    const app = await launchInWorld(world, { home: makeHome() });
    try {
      const r = await app.run(async (done, path) => {
        const violations = [];
        document.addEventListener("securitypolicyviolation", (e) =>
          violations.push(e.violatedDirective + " " + e.blockedURI),
        );
        try {
          const res = await fetch(path);
          const type = res.headers.get("content-type");
          const w = new Worker(path, { type: "module" });
          const first = await new Promise((res, rej) => {
            w.onmessage = (e) => res(e.data);
            w.onerror = (e) => rej(new Error("worker error: " + (e.message || "failed to load")));
            setTimeout(() => rej(new Error("no message in 10 s")), 10000);
          });
          w.terminate();
          done({ type, first, violations });
        } catch (e) {
          done({ error: String(e), violations });
        }
      }, "/assets/" + worker);
      assert.equal(r.error, undefined, JSON.stringify(r));
      assert.match(r.type, /^text\/javascript/);
      assert.deepEqual(r.violations, []);
      assert.equal(r.first.action, "ready");
      assert.equal(r.first.sourceName, "worker");
    } finally {
      await app.quit();
    }
  });
}
