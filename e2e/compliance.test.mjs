// The ORVEK savings and compliance screens in the real program against the test world: the
// compliance XBRL (checked by xmllint and read back by a namespace-aware parser) and CSV saved
// through the GTK save dialog, their audit rows in the real database, and screenshots of both
// screens in English and Norwegian.
// Outside the test network namespace this file starts itself again inside it.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createRequire } from "node:module";
import { join } from "node:path";
import { answerFileDialog, makeHome, ROOT, savedFile, saveScreen, sleep } from "./lib/harness.mjs";
import { testsInTestNamespace } from "./lib/netns.mjs";
import {
  startWorld,
  launchInWorld,
  signIn,
  clearKeyring,
  passWelcome,
  reloadWith,
  select,
  sql,
  until,
  navigate,
} from "./lib/world.mjs";
import { usageHistoryOf } from "./fakes/webapiEconomy.mjs";

const { DOMParser } = createRequire(join(ROOT, "web", "package.json"))("@xmldom/xmldom");

if (
  await testsInTestNamespace(
    "the ORVEK and compliance reports end to end (inside the test network namespace)",
    import.meta.url,
    {
      uplink: true,
    },
  )
) {
  const COMPANY = 'Fjord & Fjell "AS"';
  const world = await startWorld();
  world.reads.usageHistory = usageHistoryOf({ days: 30 });
  world.reads.plan = { ...world.reads.plan, company_name: COMPANY };
  world.account.name = "Kari Nordmann";
  clearKeyring();
  const home = makeHome();
  let app;

  const go = (path) => navigate(app, path);
  // the interface language as the account and the stored settings give it, after a reload
  const language = async (lang) => {
    world.account.preferredCulture = lang === "nb" ? "nb-NO" : "en-US";
    await reloadWith(app, null, { welcomeCompleted: true, language: lang });
    await app.waitFor(() => document.querySelector("[data-vhx-layout]"), 20000);
    await app.waitFor(`() => document.documentElement.lang === ${JSON.stringify(lang === "nb" ? "no" : "en")}`, 15000);
  };
  // Starts an export with the button showing `text`. A manual refresh (the title bar sends one
  // after its balance, and the window's focus coming back from a dialog brings one) puts the
  // loader in place of the whole screen: a click in the moment the loader replaces the button is
  // lost with it. The export has begun once a button shows disabled (both are while it runs,
  // its dialog included); until then the button is clicked again whenever it is there.
  const startExport = (text) =>
    until(
      () =>
        app.run((done, t) => {
          const shown = [...document.querySelectorAll("main button")].filter((x) => x.getClientRects().length);
          if (shown.some((x) => x.disabled)) return done(true);
          const b = shown.find((x) => x.textContent.trim() === t);
          b?.click();
          done(Boolean(b?.isConnected && b.disabled));
        }, text),
      Boolean,
      { what: `the export of "${text}" to begin` },
    );
  // answers the GTK save dialog with `target`
  const saveAs = async (target) => {
    await answerFileDialog({ title: "Save", path: target }).catch(async (e) => {
      const screen = await app.run((done) =>
        done({
          alert: document.querySelector('[role="alert"]')?.textContent ?? null,
          status: document.querySelector('[role="status"]')?.textContent ?? null,
          buttons: [...document.querySelectorAll("main button")].map(
            (b) => b.textContent + (b.disabled ? " (off)" : ""),
          ),
        }),
      );
      throw new Error(`${e.message}; the screen: ${JSON.stringify(screen)}`);
    });
    return (await savedFile(target)).toString("utf8");
  };
  // the preview's seven rows (waiting out a reload's loader)
  const preview = () =>
    until(
      () =>
        app.run((done) =>
          done([...document.querySelectorAll("tbody tr")].map((r) => [...r.cells].map((c) => c.textContent))),
        ),
      (rows) => rows.length === 7,
      { what: "the preview's rows" },
    );
  const shot = async (name) => {
    await sleep(300);
    await saveScreen(app, name);
  };
  const utcDate = (ms) => new Date(ms).toISOString().slice(0, 10);

  before(async () => {
    app = await launchInWorld(world, { home });
    await signIn(app, world);
    await passWelcome(app);
    await language("en");
  });
  after(async () => {
    await app?.quit();
    await world.stop();
    home.remove();
  });

  test("the ORVEK screen shows the user's stored answers", async () => {
    const [user] = await select(app, "SELECT value FROM settings WHERE key = 'USER_ID'");
    await sql(app, [
      {
        query:
          "INSERT INTO conversations (id, title, created_at, updated_at, user_id) VALUES ('c-orvek', 'Budsjett', '2026-01-01', '2026-01-01', $1)",
        values: [user.value],
      },
      {
        query: `INSERT INTO messages (id, conv_id, role, content, ts, user_id, compression_ratio, tokens_saved, tokens_saved_customer,
                  tokens_saved_tolmar, recall_count, recall_keywords, listprice_usd, cost_without_varn, customer_charge)
                VALUES ('o-1', 'c-orvek', 'assistant', 'Svar', '2026-01-02T10:00:00.000Z', $1, 42, 12000, 7200, 4800, 3, '["budsjett","rente"]', 0.09, 0, 0.02),
                       ('o-2', 'c-orvek', 'assistant', 'Svar', '2026-01-03T10:00:00.000Z', $1, 0.3, 3450, 2070, 1380, 1, 'budsjett, marginer', NULL, 0.05, 0.01),
                       ('o-3', 'c-orvek', 'user', 'Spørsmål', '2026-01-03T09:59:00.000Z', $1, 0, 0, 0, 0, 0, 'budsjett', NULL, 0, 0)`,
        values: [user.value],
      },
    ]);
    await go("/reports/orvek");
    await app.waitFor(() => document.querySelector('[data-testid="orvek-roi"]'), 15000);
    const shown = await app.run((done) =>
      done({
        compression: [...document.querySelectorAll('[data-testid="orvek-compression"] .font-mono')].map(
          (e) => e.textContent,
        ),
        keywords: [...document.querySelectorAll("tbody tr")].map((r) => r.textContent),
        roi: [...document.querySelectorAll('[data-testid="orvek-roi"] .font-mono')].map((e) => e.textContent),
      }),
    );
    assert.deepEqual(shown, {
      compression: ["36%", "42%", "15,450", "9,270", "6,180"],
      keywords: ["budsjett3", "rente1", "marginer1"],
      roi: ["$0.140000", "$0.030000", "$0.110000"],
    });
    await shot("report-orvek-en");
  });

  test("the compliance export saves XBRL and CSV through the save dialog, with their audit rows", async () => {
    await go("/reports/compliance");
    await app.waitFor(() => document.querySelectorAll("tbody tr").length === 7, 15000);
    const now = Date.now();
    const today = utcDate(now);
    const yearAgo = new Date(now);
    yearAgo.setUTCFullYear(yearAgo.getUTCFullYear() - 1);
    const yearStart = utcDate(yearAgo.getTime());
    const windowStart = utcDate(now - 365 * 86_400_000);
    const yearRows = await preview();
    await shot("report-compliance-en");

    const xbrl = join(home.dir, "esrs-e1.xbrl");
    await startExport("Generate XBRL XML");
    const text = await saveAs(xbrl);
    const lint = spawnSync("xmllint", ["--noout", xbrl], { encoding: "utf8" });
    assert.equal(lint.status, 0, lint.stderr);
    const oneContext = yearStart === windowStart;
    assert.equal(text.split("\n").length, oneContext ? 31 : 40);
    const doc = new DOMParser().parseFromString(text, "text/xml");
    const XBRLI = "http://www.xbrl.org/2003/instance";
    const contexts = [...doc.getElementsByTagNameNS(XBRLI, "context")].map((c) => [
      c.getAttribute("id"),
      c.getElementsByTagNameNS(XBRLI, "identifier")[0].textContent,
      c.getElementsByTagNameNS(XBRLI, "startDate")[0].textContent,
      c.getElementsByTagNameNS(XBRLI, "endDate")[0].textContent,
    ]);
    assert.deepEqual(contexts[0], ["C_PERIOD", COMPANY, yearStart, today]);
    const facts = [...doc.getElementsByTagNameNS("https://xbrl.efrag.org/taxonomy/esrs/2024", "*")];
    assert.deepEqual(
      facts.map((f) => [f.tagName, f.textContent]),
      yearRows.map((r) => [r[0], r[1]]),
    );
    assert.ok(Number(facts[5].textContent) > 0, "the year's tokens");
    await app.waitFor(() => document.querySelector('[role="status"]')?.textContent.includes("esrs-e1.xbrl"));

    // the month: the counts follow it, the environmental facts keep their 365 days. The period's
    // drop-down is the one that offers the month; it is chosen whenever the screen shows another
    // period (a reload's loader can stand where the drop-down was when it is first chosen).
    const monthStart = today.slice(0, 8) + "01";
    await until(
      () =>
        app.run((done, start) => {
          const s = [...document.querySelectorAll("main select")].find((x) =>
            [...x.options].some((o) => o.value === "month"),
          );
          if (s && s.value !== "month") {
            s.value = "month";
            s.dispatchEvent(new Event("change", { bubbles: true }));
          }
          const period = document.querySelector("tbody tr:last-child td:last-child")?.textContent ?? "";
          done(Boolean(s) && s.value === "month" && period.startsWith(start));
        }, monthStart),
      Boolean,
      { what: "the month chosen and the preview following it", timeoutMs: 30000 },
    );
    const csv = join(home.dir, "esrs-e1.csv");
    await startExport("Generate CSV");
    const lines = (await saveAs(csv)).split("\n");
    assert.equal(lines.length, 8);
    assert.equal(lines[0], "element,value,unit,context_period_start,context_period_end,organisation");
    const org = '"Fjord & Fjell ""AS"""';
    const monthRows = await preview();
    assert.deepEqual(
      lines.slice(1),
      monthRows.map((r) => [r[0], r[1], r[2], r[3].replace(" / ", ","), org].join(",")),
    );
    for (const l of lines.slice(1, 6)) assert.ok(l.includes(`,${windowStart},${today},`), l);
    for (const l of lines.slice(6)) assert.ok(l.includes(`,${monthStart},${today},`), l);

    const rows = await until(
      () =>
        select(
          app,
          "SELECT category, action, details FROM audit_log WHERE action LIKE 'export.%.compliance' ORDER BY ts",
        ),
      (r) => r.length === 2,
      { what: "the two audit rows" },
    );
    assert.deepEqual(rows, [
      { category: "export", action: "export.xbrl.compliance", details: "period=year" },
      { category: "export", action: "export.csv.compliance", details: "period=month" },
    ]);
  });

  test("both screens in Norwegian", async () => {
    await language("nb");
    await go("/reports/orvek");
    await app.waitFor(() => document.querySelector('[data-testid="orvek-roi"]'), 15000);
    assert.equal(
      await app.run((done) =>
        done(document.querySelectorAll('[data-testid="orvek-compression"] .font-mono')[2].textContent),
      ),
      "15\u00a0450",
    );
    await shot("report-orvek-nb");
    await go("/reports/compliance");
    await app.waitFor(() => document.querySelectorAll("tbody tr").length === 7, 15000);
    assert.ok(await app.run((done) => done(document.querySelector("main").textContent.includes("Lag XBRL XML"))));
    await shot("report-compliance-nb");
  });
}
