// The economy screens in the real program against the test world: the dashboard's 30-day chart,
// buying credits through the checkout page, a refund, the request log exported through the GTK
// save dialog, and screenshots of each screen in English and Norwegian.
// Outside the test network namespace this file starts itself again inside it.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { answerFileDialog, makeHome, savedFile, saveScreen, sleep } from "./lib/harness.mjs";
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
import { HOSTS } from "./fakes/http.mjs";
import { openAiWrites } from "./fakes/gatewayStream.mjs";

if (
  await testsInTestNamespace("the economy screens end to end (inside the test network namespace)", import.meta.url, {
    uplink: true,
  })
) {
  const world = await startWorld();
  const usage = usageHistoryOf({ days: 30 });
  world.reads.usageHistory = (q) => (q.limit === "10" ? { entries: usage.entries.slice(0, 10) } : usage);
  world.reads.billingSettings.me = {
    status: 200,
    body: { balance_critical_threshold_usd: 5, balance_warn_threshold_usd: 10, min_credit_purchase_usd: 5 },
  };
  world.account.credits.balance = 12;
  world.account.credits.bonusRemainingUsd = 2;
  world.account.credits.totalAvailableUsd = 12;
  world.account.name = "Kari Nordmann";
  clearKeyring();
  const home = makeHome();
  let app;

  // the account's preferences and the page's stored settings; a reload starts the window again
  // with them (the start-up takes theme and language from the account)
  const settings = async (patch) => {
    if (patch.language) world.account.preferredCulture = patch.language === "nb" ? "nb-NO" : "en-US";
    if (patch.theme) world.account.preferredTheme = patch.theme;
    await reloadWith(app, null, patch);
    await app
      .waitFor(() => document.querySelector("[data-vhx-layout]"), 20000)
      .catch(async (e) => {
        console.log(await app.run((done) => done(location.pathname + " " + document.body.innerText.slice(0, 200))));
        throw e;
      });
    if (patch.language)
      await app
        .waitFor(
          `() => document.documentElement.lang === ${JSON.stringify(patch.language === "nb" ? "no" : "en")}`,
          15000,
        )
        .catch(() => undefined);
    await sleep(300);
  };
  const go = (path) => navigate(app, path);
  const clickText = (text) =>
    app.run((done, t) => {
      const b = [...document.querySelectorAll("button")].find(
        (x) => x.textContent.trim() === t && x.getClientRects().length,
      );
      if (b) b.click();
      done(Boolean(b));
    }, text);
  const shot = async (name) => {
    await sleep(400);
    await saveScreen(app, name);
  };

  before(async () => {
    app = await launchInWorld(world, { home });
    await signIn(app, world);
    await passWelcome(app);
    await settings({ welcomeCompleted: true, language: "en", theme: "dark" });
  });
  after(async () => {
    await app?.quit();
    await world.stop();
    home.remove();
  });

  test("the dashboard draws one bar per day of the usage history, with its cards in view", async () => {
    await go("/dashboard");
    const bars = await until(
      () =>
        app.run((done) =>
          done(document.querySelectorAll('[data-testid="usage-chart"] .recharts-bar-rectangle').length),
        ),
      (n) => n > 0,
      { what: "the chart's bars" },
    );
    assert.equal(bars, 30);
    const layout = await app.run((done) => {
      const chart = document.querySelector('[data-testid="usage-chart"]').getBoundingClientRect();
      const ticks = [
        ...document.querySelectorAll('[data-testid="usage-chart"] .recharts-xAxis .recharts-cartesian-axis-tick text'),
      ]
        .filter((t) => t.getClientRects().length)
        .map((t) => t.getBoundingClientRect());
      const overlaps = ticks.some((a, i) => i > 0 && a.left < ticks[i - 1].right);
      done({ bottom: chart.bottom, height: innerHeight, width: innerWidth, overlaps, ticks: ticks.length });
    });
    assert.ok(layout.bottom <= layout.height, `the chart ends at ${layout.bottom} of ${layout.height}`);
    assert.equal(layout.overlaps, false);
    await shot("dashboard-en");
    await settings({ theme: "light" });
    await go("/dashboard");
    await app.waitFor(() => document.querySelectorAll(".recharts-bar-rectangle").length === 30, 15000);
    await shot("dashboard-light-en");
    await settings({ theme: "dark", language: "nb" });
    await go("/dashboard");
    await app.waitFor(() => document.querySelectorAll(".recharts-bar-rectangle").length === 30, 15000);
    await shot("dashboard-nb");
    await settings({ language: "en" });
  });

  test("buying $25 sends the amount and opens the https payment page", async () => {
    await go("/credit-balance");
    await until(() => clickText("Buy credits"), Boolean, { what: "the buy button" });
    await app.waitFor(() => document.querySelector('[role="dialog"]'));
    assert.ok(await clickText("$25"));
    await shot("buy-credits-en");
    const opened = world.opened().length;
    assert.ok(await clickText("Go to checkout"));
    const req = await world.waitFor("POST /api/checkout/create", { count: 1 });
    assert.equal(req[0].body, '{"amount_usd":25}');
    const page = await until(() => world.opened()[opened], Boolean, { what: "the payment page" });
    assert.match(page.url, /^https:\/\/tolmar\.example\/checkout\/session\/cs_/);
    assert.equal(world.checkouts.at(-1).amountUsd, 25);
    await app.waitFor(() => !document.querySelector('[role="dialog"]'));
  });

  test("a checkout whose connection drops once the request is read reaches the web API once and says why", async () => {
    await go("/credit-balance");
    await until(() => clickText("Buy credits"), Boolean, { what: "the buy button" });
    await app.waitFor(() => document.querySelector('[role="dialog"]'));
    assert.ok(await clickText("$10"));
    // a GET to the web API host just before, whose connection stays open
    const health = await app.run(
      (done, url) =>
        window.__VHX__.invoke("http_request", { req: { url, method: "GET", headers: {}, body: null } }).then(
          (r) => done(r.status),
          (e) => done(String(e)),
        ),
      `https://${HOSTS.web}/api/health`,
    );
    assert.equal(health, 200);
    const kept = world.find("GET /api/health").at(-1).connection;
    const checkouts = world.checkouts.length;
    const opened = world.opened().length;
    const arrived = world.find("POST /api/checkout/create").length;
    // only the first is dropped: a copy sent again would be answered and book a second checkout
    const drop = world.script("POST /api/checkout/create", { drop: true, times: 1 });
    assert.ok(await clickText("Go to checkout"));
    // the dialog says why, or (were the checkout sent again and answered) closes for the payment page
    await app.waitFor(() => {
      const d = document.querySelector('[role="dialog"]');
      return !d || d.textContent.includes("Request failed: ");
    }, 15000);
    await sleep(1000); // time for a copy to arrive, were one sent
    const posts = world.find("POST /api/checkout/create").slice(arrived);
    assert.equal(posts.length, 1, "the checkout reached the web API once");
    assert.equal(posts[0].outcome, "dropped");
    assert.notEqual(posts[0].connection, kept, "on a connection of its own");
    const shown = await app.run((done) => done(document.querySelector('[role="dialog"]')?.textContent ?? ""));
    assert.match(shown, /Request failed: /, "the send error in the dialog");
    assert.equal(world.checkouts.length, checkouts);
    assert.equal(world.opened().length, opened, "no payment page opened");
    drop.remove();
    await app.run((done) =>
      done(document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }))),
    );
    await app.run((done) => done(dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }))));
    await app.waitFor(() => !document.querySelector('[role="dialog"]'));
  });

  test("a refund pays back the purchased part and the balance follows", async () => {
    await go("/credit-balance");
    await app.waitFor(() => document.querySelector('[data-testid="balance"]')?.textContent === "$12.0000", 15000);
    await shot("credit-balance-en");
    assert.ok(await clickText("Request refund"));
    await app.waitFor(() => document.querySelector('[role="dialog"]')?.textContent.includes("$10.0000"));
    await shot("refund-en");
    assert.ok(await clickText("Yes, refund"));
    await app.waitFor(() => document.querySelector('[role="dialog"]')?.textContent.includes("Refund initiated"), 15000);
    const refund = world.find("POST /api/refund/request");
    assert.equal(refund[0].body, "{}");
    await app.waitFor(() => document.querySelector('[data-testid="balance"]')?.textContent === "$2.0000", 15000);
    assert.ok(await clickText("Close"));
    // a critical balance: below the critical threshold of 5
    await app.waitFor(() => document.querySelector('[data-testid="balance-alert"]'));
    await shot("credit-balance-critical-en");
    await settings({ language: "nb" });
    await go("/credit-balance");
    await app.waitFor(() => document.querySelector('[data-testid="balance-alert"]'), 15000);
    await shot("credit-balance-critical-nb");
    // a new purchase (as the web site would book it) makes the refund show again
    world.account.credits.balance = 8;
    world.account.credits.totalAvailableUsd = 8;
    const before = await app.run((done) => done(document.querySelector('[data-testid="balance"]').textContent));
    await app.run((done) => done(document.querySelector("main button[aria-label][title]").click()));
    await app.waitFor(
      `() => document.querySelector('[data-testid="balance"]').textContent !== ${JSON.stringify(before)}`,
      15000,
    );
    assert.ok(await clickText("Be om refusjon"));
    await app.waitFor(() => document.querySelector('[role="dialog"]'));
    await shot("refund-nb");
    await app.run((done) => done(dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }))));
    await app.waitFor(() => !document.querySelector('[role="dialog"]'));
    await until(() => clickText("Kjøp kreditter"), Boolean, { what: "the buy button" }).catch(() => undefined);
    if (await app.run((done) => done(Boolean(document.querySelector('[role="dialog"]'))))) {
      await shot("buy-credits-nb");
      await app.run((done) =>
        done(document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }))),
      );
      await app.run((done) => done(dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }))));
    }
    await settings({ language: "en" });
  });

  test("the request log is exported through the save dialog: the file's bytes and the audit row", async () => {
    const [user] = await select(app, "SELECT value FROM settings WHERE key = 'USER_ID'");
    assert.ok(user?.value, "a signed-in user id");
    await sql(app, [
      {
        query:
          "INSERT INTO conversations (id, title, created_at, updated_at, user_id) VALUES ('c-e2e', 'Budsjett', '2026-01-01', '2026-01-01', $1)",
        values: [user.value],
      },
      {
        query: `INSERT INTO messages (id, conv_id, role, content, ts, user_id, model_used, original_tokens, compressed_tokens, recall_count, recall_keywords, customer_charge)
                VALUES ('m-e2e-1', 'c-e2e', 'assistant', 'Svar **én**', '2026-01-02T10:00:00.000Z', $1, 'gpt-4o-mini', 900, 300, 2, '["budsjett","ø"]', 0.0042),
                       ('m-e2e-2', 'c-e2e', 'assistant', 'To', '2026-01-03T10:00:00.000Z', $1, NULL, 100, 40, 0, NULL, 0.5)`,
        values: [user.value],
      },
    ]);
    await go("/logs/requests");
    await app.waitFor(() => document.querySelectorAll("tbody tr").length === 2, 15000);
    await shot("logs-requests-en");
    const target = join(home.dir, "forespørsels-logg-e2e.csv");
    assert.ok(await clickText("Export CSV"));
    await answerFileDialog({ path: target });
    assert.equal(
      (await savedFile(target, "the exported file")).toString("utf8"),
      [
        "timestamp,model,tokens_in,tokens_out,recall,cost_usd",
        '2026-01-03T10:00:00.000Z,"—",40,60,0,0.500000',
        '2026-01-02T10:00:00.000Z,"gpt-4o-mini",300,600,2,0.004200',
      ].join("\n"),
    );
    const rows = await until(
      () =>
        select(app, "SELECT user_id, category, action, details FROM audit_log WHERE action = 'export.csv.requests'"),
      (r) => r.length === 1,
      { what: "the audit row" },
    );
    assert.deepEqual(rows[0], {
      user_id: user.value,
      category: "export",
      action: "export.csv.requests",
      details: "rows=2",
    });

    // onto a full disk (a small file system of the test namespace, filled): the error box says so
    // and no file is left under the chosen name
    const full = join(home.dir, "full");
    mkdirSync(full);
    assert.equal(spawnSync("mount", ["-t", "tmpfs", "-o", "size=64k", "tmpfs", full]).status, 0, "mount a tmpfs");
    try {
      spawnSync("sh", ["-c", 'cat /dev/zero > "$0"/filler', full]);
      const onFull = join(full, "forespørsels-logg-full.csv");
      assert.ok(await clickText("Export CSV"));
      await answerFileDialog({ path: onFull });
      const alert = await until(
        () => app.run((done) => done(document.querySelector('main [role="alert"]')?.textContent ?? "")),
        (text) => text.includes("No space left on device"),
        { what: "the error box" },
      );
      assert.ok(alert.includes(`Failed to write ${onFull}`), alert);
      assert.deepEqual(readdirSync(full), ["filler"]);
    } finally {
      spawnSync("umount", ["-l", full]);
    }
  });

  test("screenshots of the remaining screens in both languages", async () => {
    for (const language of ["en", "nb"]) {
      if (language === "nb") await settings({ language: "nb" });
      await go("/analytics");
      await app.waitFor(() => document.body.textContent.includes("O(1)"), 15000);
      await shot(`analytics-${language}`);
      await go("/green-ai");
      await app.waitFor(() => document.querySelector('[data-testid="impact-tiles"]'), 15000);
      await sleep(1400); // the count-up
      await shot(`green-ai-scale-${language}`);
      // the web view's own number formats (its ICU may group and sign unlike Node's) give the
      // figures the unit tests expect
      const locale = language === "nb" ? "nb-NO" : "en-US";
      const whole = (n) => new Intl.NumberFormat(locale, { maximumFractionDigits: 0 }).format(n);
      const shown = await app.run((done) =>
        done({
          hero: document.querySelector('[data-testid="hero-co2"]').textContent,
          tiles: [...document.querySelectorAll('[data-testid="impact-tiles"] .text-2xl')].map((e) => e.textContent),
          text: document.querySelector("main").innerText,
        }),
      );
      assert.equal(shown.hero, language === "nb" ? "9\u00a0565,9" : "9,565.9");
      assert.deepEqual(shown.tiles, ["435", "61226 L", "9566 kg", "13286 kWh"]);
      for (const n of [78_409, 1_107_167, 14_600, 122_452]) {
        assert.equal(
          whole(n),
          language === "nb" ? String(n).replace(/\B(?=(\d{3})+$)/g, "\u00a0") : n.toLocaleString("en-US"),
        );
        assert.ok(shown.text.includes(whole(n)), `${whole(n)} on the screen`);
      }
      await go("/logs");
      await app.waitFor(() => document.querySelectorAll("main button").length >= 3);
      await shot(`logs-${language}`);
      for (const log of ["requests", "audit", "recall"]) {
        await go(`/logs/${log}`);
        await app.waitFor(() => document.querySelector("tbody tr") || document.querySelector("main p"), 15000);
        await shot(`logs-${log}-${language}`);
      }
    }
    await settings({ language: "en" });
  });

  test("four streamed answers whose memory levels off: the analytics chart's plateau line; green AI's personal figures", async () => {
    // the memory the gateway reports per answer: the last three within 10 % of their mean
    const memory = [1200, 1850, 1900, 1880];
    for (const m of memory)
      world.gateway.nextStream({
        headers: { "X-Varn-Memory-Usage": String(m) },
        writes: openAiWrites(`Svar med minne ${m}.`),
      });
    const sent = world.find("POST /v1/chat/completions").length;
    await go("/chat");
    for (const [i, m] of memory.entries()) {
      const box = await until(() => app.find('[data-testid="chat-input"]'), Boolean, { what: "the input box" });
      await app.type(box, `Spørsmål ${i + 1}\uE007`);
      // typed out in full and the send over before the next question
      await app.waitFor(
        `() => document.body.innerText.includes(${JSON.stringify(`Svar med minne ${m}.`)}) &&
          !document.querySelector('[aria-label="Stop generating"]')`,
        30000,
      );
    }
    assert.equal(world.find("POST /v1/chat/completions").length - sent, memory.length);
    // in the same page: the memory points live in the chat store
    await go("/analytics");
    await app.waitFor(() => document.querySelector('[data-testid="scaling-chart"] svg'), 15000);
    const plateau = await until(
      () =>
        app.run((done) =>
          done({
            lines: document.querySelectorAll('[data-testid="scaling-chart"] svg .plateau-line').length,
            text: document.querySelector('[data-testid="scaling-chart"]').textContent,
            // the label's drawn box against the chart's: the whole label stays visible
            label: (() => {
              const svg = document.querySelector('[data-testid="scaling-chart"] svg .plateau-line')?.ownerSVGElement;
              if (!svg) return null;
              const text = [...svg.querySelectorAll("text")].find((t) => t.textContent.includes("Plateau"));
              if (!text) return null;
              const box = text.getBoundingClientRect();
              const frame = svg.getBoundingClientRect();
              // the dashed "without" line, walked in 1 px steps: how many of its points fall on the label
              const line = [...svg.querySelectorAll("path.recharts-line-curve")].find(
                (p) => p.getAttribute("stroke-dasharray") === "5 4",
              );
              let crossings = 0;
              for (let at = 0; line && at <= line.getTotalLength(); at++) {
                const p = new DOMPoint(line.getPointAtLength(at).x, line.getPointAtLength(at).y).matrixTransform(
                  line.getScreenCTM(),
                );
                if (p.x >= box.left && p.x <= box.right && p.y >= box.top && p.y <= box.bottom) crossings++;
              }
              return {
                inside: box.left >= frame.left && box.right <= frame.right,
                width: box.width,
                line: Boolean(line),
                crossings,
              };
            })(),
          }),
        ),
      (p) => p.lines > 0 && p.label !== null,
      { what: "the plateau line and its label" },
    );
    assert.equal(plateau.lines, 1);
    // at the fourth answer, the first whose last three memories lie within 10 % of their mean
    assert.match(plateau.text, /Plateau reached at\s*message 4/);
    assert.ok(
      plateau.label?.inside && plateau.label.width > 0,
      `the plateau label inside the chart: ${JSON.stringify(plateau.label)}`,
    );
    // and clear of the "without" line
    assert.ok(plateau.label.line, "the dashed line drawn");
    assert.equal(
      plateau.label.crossings,
      0,
      `the dashed line crosses the plateau label: ${JSON.stringify(plateau.label)}`,
    );
    await shot("analytics-plateau-en");
    // in Norwegian, in the same page (the title bar's language switch)
    await app.run((done) => done(document.querySelector("[data-vhx-language]").click() ?? true));
    await app.waitFor(() => document.documentElement.lang === "no" && document.body.innerText.includes("Platå"));
    await shot("analytics-plateau-nb");
    await app.run((done) => done(document.querySelector("[data-vhx-language]").click() ?? true));
    await app.waitFor(() => document.documentElement.lang === "en");
    await go("/green-ai");
    await app.waitFor(() => document.querySelector('[data-testid="personal-tiles"]'), 15000);
    await sleep(1400); // the count-up
    await shot("green-ai-personal-en");
    await settings({ language: "nb" });
    await go("/green-ai");
    await app.waitFor(() => document.querySelector('[data-testid="personal-tiles"]'), 15000);
    await sleep(1400);
    await shot("green-ai-personal-nb");
    await settings({ language: "en" });
  });
}
