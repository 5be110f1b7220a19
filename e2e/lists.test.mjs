// Long lists in the real program against the test world: the models tab with 1,000 models, the
// request log (500 rows), the recall log (1,000 rows) and the audit log (2,000 rows) each draw a
// window of their rows that follows the scroll; a search finds a model outside the window, the
// keyboard's Tab walks the rows past the window's edge with the focused row in view, and the
// audit log's export through the GTK save dialog writes every row. Screenshots of each screen in
// English and Norwegian.
// Outside the test network namespace this file starts itself again inside it.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { answerFileDialog, makeHome, savedFile, saveScreen, sleep } from "./lib/harness.mjs";
import { reloadPastWelcome } from "./lib/bench.mjs";
import { testsInTestNamespace } from "./lib/netns.mjs";
import {
  navigate,
  startWorld,
  launchInWorld,
  signIn,
  clearKeyring,
  passWelcome,
  select,
  sql,
  until,
} from "./lib/world.mjs";

const MODELS = 1000;
const at = (i) => new Date(Date.UTC(2026, 2, 1) + i * 1000).toISOString();

if (
  await testsInTestNamespace("long lists end to end (inside the test network namespace)", import.meta.url, {
    uplink: true,
  })
) {
  const world = await startWorld();
  world.catalog.models = Array.from({ length: MODELS }, (_, i) => ({
    id: `long-model-${i}`,
    provider_id: ["openai", "anthropic", "mistral", "google"][i % 4],
    display_name: `Long model ${i}`,
    max_output_tokens: 4096,
    input_price_per_1k_usd: 0.0025,
    output_price_per_1k_usd: 0.01,
  }));
  world.catalog.version = "long-" + MODELS;
  world.reads.allowedModels.ids = world.catalog.models.map((m) => m.id);
  clearKeyring();
  const home = makeHome();
  let app;

  const go = (path) => navigate(app, path);
  const shot = async (name) => {
    await sleep(400);
    await saveScreen(app, name);
  };
  // the drawn rows of the screen's list, and how far its page scrolls
  const drawn = (selector) =>
    app.run((done, sel) => {
      const rows = [...document.querySelectorAll(sel)];
      const page = rows[0]?.closest("[data-vhx-screen]") ?? document.querySelector("main");
      done({
        count: rows.length,
        texts: rows.map((r) => r.textContent),
        scrollHeight: page?.scrollHeight ?? 0,
      });
    }, selector);
  const scrollToEnd = () =>
    app.run((done) => {
      for (const el of document.querySelectorAll("main, main *"))
        if (el.scrollHeight > el.clientHeight + 10 && /(auto|scroll)/.test(getComputedStyle(el).overflowY))
          el.scrollTop = el.scrollHeight;
      requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
    });

  before(async () => {
    app = await launchInWorld(world, { home });
    await signIn(app, world, { timeoutMs: 120000 });
    await passWelcome(app);
    await reloadPastWelcome(app, { state: { language: "en", theme: "dark" } });
    const [user] = await select(app, "SELECT value FROM settings WHERE key = 'USER_ID'");
    assert.ok(user?.value, "a signed-in user id");
    await sql(app, [
      {
        query:
          "INSERT INTO conversations (id, title, created_at, updated_at, user_id) VALUES ('c-long', 'Langt budsjett', $2, $2, $1)",
        values: [user.value, at(0)],
      },
    ]);
    // 1,000 answers with recalls (the request log shows the 500 newest), 2,000 audit events
    for (let i = 0; i < 1000; i += 200)
      await sql(
        app,
        Array.from({ length: 200 }, (_, k) => ({
          query: `INSERT INTO messages (id, conv_id, role, content, ts, user_id, model_used, original_tokens, compressed_tokens, recall_count, recall_keywords, customer_charge)
                  VALUES ($1, 'c-long', 'assistant', $2, $3, $4, $5, 900, 300, 2, $6, 0.0042)`,
          values: [
            `m-long-${i + k}`,
            `Svar nummer ${i + k}`,
            at(i + k),
            user.value,
            `model-${i + k}`,
            `["ord${i + k}"]`,
          ],
        })),
      );
    // the log holds these 2,000 alone (the screen shows at most 2,000), not the sign-in's own row
    await sql(app, [{ query: "DELETE FROM audit_log" }]);
    for (let i = 0; i < 2000; i += 250)
      await sql(
        app,
        Array.from({ length: 250 }, (_, k) => ({
          query:
            "INSERT INTO audit_log (id, user_id, category, action, details, ts) VALUES ($1, $2, 'auth', 'auth.login.success', $3, $4)",
          values: [`a-long-${i + k}`, user.value, `event ${i + k}`, at(i + k)],
        })),
      );
  });
  after(async () => {
    await app?.quit();
    await world.stop();
    home.remove();
  });

  const logs = [
    { path: "/logs/requests", rows: 500, newest: "model-999", oldest: "model-500" },
    { path: "/logs/recall", rows: 1000, newest: "ord999", oldest: "ord0" },
    { path: "/logs/audit", rows: 2000, newest: "event 1999", oldest: "event 0" },
  ];
  for (const log of logs)
    test(`${log.path} draws a window of its ${log.rows} rows that follows the scroll`, async () => {
      await go(log.path);
      await app.waitFor(() => document.querySelectorAll("tbody tr[data-index]").length > 0, 20000);
      const rowCount = await app.run((done) => done(document.querySelector("table").getAttribute("aria-rowcount")));
      assert.equal(rowCount, String(log.rows + 1));
      const top = await drawn("tbody tr[data-index]");
      assert.ok(top.count > 5 && top.count < 80, `${top.count} rows drawn`);
      assert.ok(top.texts[0].includes(log.newest), top.texts[0]);
      // the page keeps the height of all its rows
      assert.ok(top.scrollHeight > log.rows * 25, `the page is ${top.scrollHeight} px high`);
      await scrollToEnd();
      await until(
        () => drawn("tbody tr[data-index]"),
        (d) => d.texts.some((t) => t.includes(log.oldest)),
        { what: "the oldest row" },
      );
      const end = await drawn("tbody tr[data-index]");
      assert.ok(end.count < 80, `${end.count} rows drawn at the end`);
      assert.ok(!end.texts.some((t) => t.includes(log.newest)));
    });

  test("the audit log's export writes all 2,000 rows", async () => {
    await go("/logs/audit");
    await app.waitFor(() => document.querySelectorAll("tbody tr[data-index]").length > 0, 20000);
    const target = join(home.dir, "audit-log-long.csv");
    assert.ok(
      await app.run((done) => {
        const b = [...document.querySelectorAll("main button")].find((x) => x.textContent.includes("Export CSV"));
        b?.click();
        done(Boolean(b));
      }),
    );
    await answerFileDialog({ path: target });
    const lines = (await savedFile(target, "the exported file")).toString("utf8").split("\n");
    assert.equal(lines.length, 2001);
    assert.equal(lines[0], "timestamp,category,action,details");
    assert.equal(lines[1], `${at(1999)},auth,auth.login.success,"event 1999"`);
    assert.equal(lines[2000], `${at(0)},auth,auth.login.success,"event 0"`);
    await until(
      () => select(app, "SELECT details FROM audit_log WHERE action = 'export.csv.audit'"),
      (r) => r.length === 1 && r[0].details === "rows=2000",
      { what: "the export's audit row" },
    );
  });

  test("the models tab: a window of 1,000 models, a search for a far one, Tab past the window's edge", async () => {
    await go("/settings?tab=models");
    await app.waitFor(() => document.querySelectorAll("[data-model-id]").length > 0, 30000);
    const first = await drawn("[data-model-id]");
    assert.ok(first.count > 3 && first.count < 60, `${first.count} rows drawn`);
    assert.ok(!first.texts.some((t) => t.includes("Long model 937")));
    // the search finds a model outside the window
    const box = await app.find('main input[type="text"]');
    await app.type(box, "model 937");
    await until(
      () => drawn("[data-model-id]"),
      (d) => d.count === 1 && d.texts[0].includes("Long model 937"),
      { what: "the far model" },
    );
    await app.run((done) => {
      const input = document.querySelector('main input[type="text"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "");
      input.dispatchEvent(new Event("input", { bubbles: true }));
      done(true);
    });
    await until(
      () => drawn("[data-model-id]"),
      (d) => d.count > 3 && d.texts[0].includes("Long model 0"),
      { what: "the whole list again" },
    );
    // Tab from the first row's star through two buttons a row, well past the rows first drawn
    await app.run((done) => done(document.querySelector("[data-model-id] button").focus()));
    const steps = 2 * (first.count + 10);
    for (let i = 0; i < steps; i += 10) await app.keys("\uE004".repeat(Math.min(10, steps - i)));
    await sleep(300);
    const focus = await app.run((done) => {
      const row = document.activeElement?.closest("[data-model-id]");
      const r = document.activeElement?.getBoundingClientRect();
      done({
        index: Number(row?.getAttribute("data-index") ?? -1),
        inView: Boolean(r && r.top >= 0 && r.bottom <= innerHeight),
      });
    });
    assert.ok(focus.index >= first.count + 5, `focus on row ${focus.index}`);
    assert.ok(focus.inView, "the focused row is in view");
  });

  test("screenshots of the long lists in both languages", async () => {
    for (const language of ["en", "nb"]) {
      if (language === "nb") {
        // the start-up takes the language from the account
        world.account.preferredCulture = "nb-NO";
        await reloadPastWelcome(app, { state: { language: "nb" } });
        await app.waitFor(() => document.documentElement.lang === "no", 15000).catch(() => undefined);
      }
      await go("/settings?tab=models");
      await app.waitFor(() => document.querySelectorAll("[data-model-id]").length > 0, 30000);
      await app.run((done) => {
        document.activeElement?.blur();
        for (const el of document.querySelectorAll("main, main *")) el.scrollTop = 0;
        done(true);
      });
      await shot(`lists-models-${language}`);
      for (const log of ["requests", "recall", "audit"]) {
        await go(`/logs/${log}`);
        await app.waitFor(() => document.querySelectorAll("tbody tr[data-index]").length > 0, 20000);
        await shot(`lists-logs-${log}-${language}`);
        await scrollToEnd();
        await sleep(300);
        await shot(`lists-logs-${log}-end-${language}`);
      }
    }
  });
}
