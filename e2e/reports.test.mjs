// The reports in the real program against the test world: the hub and the climate, usage and
// model distribution screens in English and Norwegian, their PDFs saved through the GTK save
// dialog and read back with pdftotext, page 1 of each rendered with pdftoppm, and the audit rows.
// Outside the test network namespace this file starts itself again inside it.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { answerFileDialog, makeHome, savedFile, saveScreen, SCREENS, sleep } from "./lib/harness.mjs";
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
import { usageHistoryOf } from "./fakes/webapiEconomy.mjs";

if (
  await testsInTestNamespace("the reports end to end (inside the test network namespace)", import.meta.url, {
    uplink: true,
  })
) {
  const world = await startWorld();
  const usage = usageHistoryOf({ days: 30 });
  // the last 365 days (asked for by month) with the web API's environmental totals
  const year = {
    ...usage,
    summary: {
      ...usage.summary,
      total_tokens_used: 2_500_000,
      total_requests: 1234,
      total_energy_kwh: 2.5,
      total_co2_kg: 1.8,
      total_water_liters: 11.55,
      total_gpu_hours: 0.4,
      total_datacenter_area_m2: 0.0003,
    },
  };
  world.reads.usageHistory = (q) => (q.period === "month" ? year : usage);
  world.account.name = "Kari Nordmann";
  clearKeyring();
  const home = makeHome();
  let app;
  let userId = "";

  const nb = (n) => new Intl.NumberFormat("nb-NO").format(n).replace(/\s/g, " ");
  const flat = (s) => s.replace(/\u00a0/g, " ");

  const layout = () =>
    app
      .waitFor(() => document.querySelector("[data-vhx-layout]"), 30000)
      .catch(async (e) => {
        console.log(await app.run((done) => done(location.pathname + " " + document.body.innerText.slice(0, 300))));
        throw e;
      });
  // the page's stored settings (and the account's language); a reload starts the window again
  // with them. Written again as the page goes, after the last write of the running store.
  const settings = async (patch) => {
    if (patch.language) world.account.preferredCulture = patch.language === "nb" ? "nb-NO" : "en-US";
    await app.run((done, p) => {
      const write = () => {
        const stored = JSON.parse(localStorage.getItem("vhx-settings") ?? '{"state":{},"version":0}');
        stored.state = { ...stored.state, ...p };
        localStorage.setItem("vhx-settings", JSON.stringify(stored));
      };
      write();
      addEventListener("pagehide", write);
      location.reload();
      done(true);
    }, patch);
    await sleep(500);
    await layout();
    if (patch.language)
      await app.waitFor(
        `() => document.documentElement.lang === ${JSON.stringify(patch.language === "nb" ? "no" : "en")}`,
        15000,
      );
  };
  const go = (path) => navigate(app, path);
  const screenText = () => app.run((done) => done(document.querySelector("main")?.innerText ?? ""));
  const waitText = (text) =>
    until(screenText, (t) => flat(t).includes(text), { what: JSON.stringify(text), timeoutMs: 20000 });
  const clickText = (text) =>
    app.run((done, t) => {
      const b = [...document.querySelectorAll("button")].find(
        (x) => x.textContent.trim() === t && x.getClientRects().length && !x.disabled,
      );
      if (b) b.click();
      done(Boolean(b));
    }, text);
  const shot = async (name) => {
    await sleep(300);
    await saveScreen(app, name);
  };

  // clicks the export button and types the path into the GTK save dialog
  const saveThroughDialog = async (button, target) => {
    await until(() => clickText(button), Boolean, { what: `the button ${button}` });
    await answerFileDialog({ path: target });
    await savedFile(target, "the saved PDF");
    await waitText(target);
  };
  const pdfText = (path) => flat(execFileSync("pdftotext", ["-layout", path, "-"], { encoding: "utf8" }));
  const firstPage = (path, name) => {
    mkdirSync(SCREENS, { recursive: true });
    execFileSync("pdftoppm", ["-png", "-r", "72", "-f", "1", "-l", "1", "-singlefile", path, join(SCREENS, name)]);
  };
  const auditRows = () =>
    select(app, "SELECT user_id, category, action, details FROM audit_log WHERE category = 'export' ORDER BY ts");

  before(async () => {
    app = await launchInWorld(world, { home });
    await signIn(app, world);
    await passWelcome(app, "/reports");
    // the running store may write its state back as the page goes: make the welcome stick
    await settings({ welcomeCompleted: true, language: "en" });
    [{ value: userId }] = await select(app, "SELECT value FROM settings WHERE key = 'USER_ID'");
    assert.ok(userId, "a signed-in user id");
    await sql(app, [
      {
        query:
          "INSERT INTO conversations (id, title, created_at, updated_at, user_id) VALUES ('c-rep', 'Rapport', '2026-01-01', '2026-01-01', $1)",
        values: [userId],
      },
      {
        query: `INSERT INTO messages (id, conv_id, role, content, ts, user_id, model_used, compressed_tokens, customer_charge, customer_savings)
                VALUES ('r1', 'c-rep', 'assistant', 'a', '2026-01-02T10:00:00Z', $1, 'gpt-4o-e2e-2024', 1500, 0.25, 0.1),
                       ('r2', 'c-rep', 'assistant', 'b', '2026-01-02T10:01:00Z', $1, 'gpt-4o-e2e-2024', 500, 0.25, 0.1),
                       ('r3', 'c-rep', 'assistant', 'c', '2026-01-02T10:02:00Z', $1, 'e2e-unlisted', 100, 0, 0),
                       ('r4', 'c-rep', 'user', 'q', '2026-01-02T09:59:00Z', $1, 'gpt-4o-e2e-2024', 0, 0, 0),
                       ('r5', 'c-rep', 'assistant', 'd', '2026-01-02T10:03:00Z', 'someone-else', 'gpt-4o-e2e-2024', 9, 9, 9)`,
        values: [userId],
      },
      {
        query: `INSERT OR REPLACE INTO models (id, name, provider, provider_key, input_price_per_1k, output_price_per_1k, updated_at)
                VALUES ('gpt-4o-e2e', 'GPT-4o (test)', 'OpenAI Test', 'openai', 0, 0, '2026-01-01')`,
      },
    ]);
  });
  after(async () => {
    await app?.quit();
    await world.stop();
    home.remove();
  });

  test("the hub and the three report screens, in English and Norwegian", async () => {
    const monthTokens = nb(usage.summary.total_tokens_used);
    for (const lang of ["en", "nb"]) {
      if (lang === "nb") await settings({ language: "nb" });
      await go("/reports");
      await app.waitFor(() => document.querySelectorAll("[data-vhx-screen=ReportsView] button").length === 5, 15000);
      await shot(`reports-hub-${lang}`);
      await go("/reports/klima");
      // the climate report groups the Norwegian way in both languages
      await waitText(monthTokens);
      await shot(`reports-klima-${lang}`);
      await go("/reports/total");
      await waitText(lang === "nb" ? "Forespørsler totalt" : "Total requests");
      await app.waitFor(() => document.querySelectorAll("[data-vhx-screen=TotalReportView] tbody tr").length === 30);
      await shot(`reports-total-${lang}`);
      await go("/reports/models");
      await waitText("gpt-4o-e2e-2024");
      const rows = await app.run((done) =>
        done([...document.querySelectorAll("[data-vhx-screen=ModelsReportView] tbody tr")].map((r) => r.innerText)),
      );
      assert.equal(rows.length, 2, "only this user's answers with a model");
      assert.match(flat(rows[0]), /gpt-4o-e2e-2024\s+OpenAI Test\s+2\s+2[ ,]000/);
      assert.match(flat(rows[1]), /e2e-unlisted\s+—\s+1/);
      await shot(`reports-models-${lang}`);
    }
    await settings({ language: "en" });
  });

  test("the climate PDF is saved through the save dialog and reads back, with one audit row", async () => {
    await go("/reports/klima");
    await waitText(nb(usage.summary.total_tokens_used));
    const target = join(home.dir, "klimarapport-e2e.pdf");
    await saveThroughDialog("Generate PDF", target);
    const text = pdfText(target);
    const stored = await app.run((done) => done(JSON.parse(localStorage.getItem("vhx-settings") ?? "{}").state ?? {}));
    const who = stored.userName || stored.userEmail;
    for (const s of [
      "Tolmar",
      "Climate Report",
      "Period: This month",
      "SUMMARY",
      "PER METRIC",
      "Verdi",
      "SI-base",
      "METHODOLOGY",
      "Generated by Vuro Zerore",
      "Page 1 of 1",
    ])
      assert.ok(text.includes(s), `the PDF says ${s}`);
    if (who) assert.ok(text.includes(who), "the user line");
    assert.match(
      text,
      /\d{1,2}\. (januar|februar|mars|april|mai|juni|juli|august|september|oktober|november|desember) \d{4}/,
    );
    assert.match(text, new RegExp(`Tokens used\\s+${nb(usage.summary.total_tokens_used)}`));
    assert.match(text, /Energy saved\s+2\.50 kWh\s+2\.500e\+0 kWh/);
    assert.match(text, /CO2 avoided\s+1\.80 kg\s+1\.800e\+0 kg/);
    firstPage(target, "reports-klima-pdf");
    const rows = await until(auditRows, (r) => r.length === 1, { what: "the audit row" });
    assert.deepEqual(rows[0], {
      user_id: userId,
      category: "export",
      action: "export.pdf.klima",
      details: "period=month",
    });
  });

  test("the usage and model distribution PDFs are saved too, each with its audit row", async () => {
    await go("/reports/total");
    await app.waitFor(() => document.querySelectorAll("[data-vhx-screen=TotalReportView] tbody tr").length === 30);
    const total = join(home.dir, "totalrapport-e2e.pdf");
    await saveThroughDialog("Generate PDF", total);
    const usageText = pdfText(total);
    assert.ok(usageText.includes("Usage Report"));
    assert.match(usageText, /Date\s+Requests\s+Tokens used\s+Spent\s+Saved/);
    assert.match(usageText, new RegExp(usage.periods[0].date));
    firstPage(total, "reports-total-pdf");

    await go("/reports/models");
    await waitText("gpt-4o-e2e-2024");
    const models = join(home.dir, "modellfordeling-e2e.pdf");
    await saveThroughDialog("Generate PDF", models);
    const modelsText = pdfText(models);
    assert.ok(modelsText.includes("Period: All time (max 365 days)"));
    assert.match(modelsText, /gpt-4o-e2e-2024\s+OpenAI Test\s+2\s+2,000\s+\$0\.500000\s+\$0\.200000\s+66\.7 %/);
    firstPage(models, "reports-models-pdf");

    const rows = await until(auditRows, (r) => r.length === 3, { what: "three audit rows" });
    assert.deepEqual(
      rows.slice(1).map((r) => [r.action, r.details]),
      [
        ["export.pdf.total", "period=month"],
        ["export.pdf.models", "rows=2"],
      ],
    );
  });
}
