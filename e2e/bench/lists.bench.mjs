// Figures of the screens with long lists in the real program against the test world, each from
// the route being entered to its content painted (the frame after the first screenful of rows is
// in the page), for the same screen holding 50 rows and holding its full length:
// - the models tab (1,000 models), the request log (500 rows), the recall log (1,000 rows) and
//   the audit log (2,000 rows);
// - the dashboard, to its chart's frame and to its 30 bars.
// Beside each, the anchor: the same content as static HTML (the screen's settled markup put into
// the page at once), to its painted frame, in the same run, alternating.
// Runs inside the test network namespace (it starts itself again there).
import { loadavg } from "node:os";
import { reloadPastWelcome, median, fmtRuns } from "../lib/bench.mjs";
import { makeHome } from "../lib/harness.mjs";
import { benchInTestNamespace } from "../lib/netns.mjs";
import { startWorld, launchInWorld, signIn, clearKeyring, select, sql, until } from "../lib/world.mjs";
import { usageHistoryOf } from "../fakes/webapiEconomy.mjs";

await benchInTestNamespace(import.meta.url, { uplink: true });

const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const SHOWN = 15; // a screenful of log rows

const models = (n) =>
  Array.from({ length: n }, (_, i) => ({
    id: `bench-model-${i}`,
    provider_id: ["openai", "anthropic", "mistral", "google"][i % 4],
    display_name: `Bench model ${i}`,
    max_output_tokens: 4096,
    input_price_per_1k_usd: 0.0025,
    output_price_per_1k_usd: 0.01,
  }));

const world = await startWorld();
const usage = usageHistoryOf({ days: 30 });
world.reads.usageHistory = (q) => (q.limit === "10" ? { entries: usage.entries.slice(0, 10) } : usage);
const setCatalog = (n) => {
  world.catalog.models = models(n);
  world.catalog.version = "bench-" + n;
  world.reads.allowedModels.ids = world.catalog.models.map((m) => m.id);
};
setCatalog(50);
clearKeyring();
const home = makeHome();
const app = await launchInWorld(world, { home });

// enters the route and answers the ms to the frame after `count` elements match `selector`, and
// the settled markup of the page's main area
const visit = (path, selector, count) =>
  app.run(
    (done, p, sel, n) => {
      const t0 = performance.now();
      history.pushState({}, "", p);
      dispatchEvent(new PopStateEvent("popstate"));
      const check = () => {
        if (document.querySelectorAll(sel).length >= n)
          requestAnimationFrame(() => done([performance.now() - t0, document.querySelector("main").innerHTML]));
        else if (performance.now() - t0 > 60000) done([-1, ""]);
        else requestAnimationFrame(check);
      };
      check();
    },
    path,
    selector,
    count,
  );
// the same markup put into the page at once, over the main area, to its painted frame
const anchor = (html) =>
  app.run((done, markup) => {
    const main = document.querySelector("main");
    const t0 = performance.now();
    const copy = document.createElement("div");
    copy.className = main.className;
    copy.style.cssText = "position:fixed;inset:0;z-index:9999;background:inherit";
    copy.innerHTML = markup;
    document.body.appendChild(copy);
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        const ms = performance.now() - t0;
        copy.remove();
        done(ms);
      }),
    );
  }, html);
const leave = () => visit("/logs", "main button", 3);

async function measure(path, selector, count) {
  const screen = [];
  const still = [];
  // one visit first, so that no run pays for the screen's first load
  await leave();
  await visit(path, selector, count);
  for (let i = 0; i < RUNS; i++) {
    await leave();
    const [ms, html] = await visit(path, selector, count);
    if (ms < 0) throw new Error(`${path}: ${selector} never reached ${count}`);
    screen.push(ms);
    await leave();
    still.push(await anchor(html));
  }
  return { screen, still };
}

const results = {};
try {
  await signIn(app, world, { timeoutMs: 120000 });
  await reloadPastWelcome(app);
  const [user] = await select(app, "SELECT value FROM settings WHERE key = 'USER_ID'");
  await sql(app, [
    {
      query:
        "INSERT INTO conversations (id, title, created_at, updated_at, user_id) VALUES ('c-bench', 'Bench', '2026-01-01', '2026-01-01', $1)",
      values: [user.value],
    },
  ]);
  // answers with recalls (the request log shows the 500 newest) and audit events, from `from` on
  const seed = (from, answers, events) =>
    sql(app, [
      {
        query: `WITH RECURSIVE n(i) AS (SELECT ${from} UNION ALL SELECT i + 1 FROM n WHERE i < ${answers - 1})
                INSERT INTO messages (id, conv_id, role, content, ts, user_id, model_used, original_tokens, compressed_tokens,
                                      recall_count, recall_keywords, customer_charge)
                SELECT 'b' || i, 'c-bench', 'assistant', 'Answer **' || i || '** with some code and # markers',
                       strftime('%Y-%m-%dT%H:%M:%fZ', '2026-01-01', '+' || i || ' minutes'), $1, 'gpt-4o-mini',
                       1000 + i % 500, 300 + i % 200, 2, '["alpha","beta"]', 0.000123 FROM n`,
        values: [user.value],
      },
      {
        query: `WITH RECURSIVE n(i) AS (SELECT ${from} UNION ALL SELECT i + 1 FROM n WHERE i < ${events - 1})
                INSERT INTO audit_log (id, user_id, category, action, details, ts)
                SELECT 'e' || i, $1, 'export', 'export.csv.requests', 'rows=' || i,
                       strftime('%Y-%m-%dT%H:%M:%fZ', '2026-01-01', '+' || i || ' seconds') FROM n`,
        values: [user.value],
      },
    ]);

  const screens = [
    { name: "models tab", path: "/settings?tab=models", selector: "[data-model-id]", full: 1000, shown: 8 },
    { name: "request log", path: "/logs/requests", selector: "tbody tr", full: 500, shown: SHOWN },
    { name: "recall log", path: "/logs/recall", selector: "tbody tr", full: 1000, shown: SHOWN },
    { name: "audit log", path: "/logs/audit", selector: "tbody tr", full: 2000, shown: SHOWN },
  ];
  for (const size of ["50", "full"]) {
    if (size === "50") await seed(0, 50, 50);
    else {
      await seed(50, 1000, 2000);
      setCatalog(1000);
      await reloadPastWelcome(app);
    }
    // the model store holds the catalog of this size once the tab has shown it
    const n = size === "50" ? 50 : 1000;
    await until(
      () =>
        app.run((done, n) => {
          history.pushState({}, "", "/settings?tab=models");
          dispatchEvent(new PopStateEvent("popstate"));
          setTimeout(() => {
            const rows = document.querySelectorAll("[data-model-id]");
            done(Number(rows[0]?.getAttribute("aria-setsize") ?? rows.length) >= n);
          }, 300);
        }, n),
      Boolean,
      { timeoutMs: 60000, what: `the catalog of ${n}` },
    );
    for (const s of screens) results[`${s.name} ${size}`] = await measure(s.path, s.selector, s.shown);
  }
  const frame = await measure("/dashboard", '[data-testid="usage-chart-frame"], [data-testid="usage-chart"]', 1);
  const bars = await measure("/dashboard", '[data-testid="usage-chart"] .recharts-bar-rectangle', 30);

  console.log(`long lists, ${RUNS} runs each, alternating with the anchor; load average ${loadavg()[0].toFixed(1)}`);
  for (const s of screens) {
    const small = results[`${s.name} 50`];
    const full = results[`${s.name} full`];
    console.log(`== ${s.name}, route to content painted`);
    console.log(`  50 rows:       ${fmtRuns(small.screen)}; static HTML of the same content ${fmtRuns(small.still)}`);
    console.log(
      `  ${String(s.full).padEnd(5)} rows:    ${fmtRuns(full.screen)}; static HTML of the same content ${fmtRuns(full.still)}`,
    );
    console.log(
      `  ${s.full} rows over 50 rows: ${(median(full.screen) / median(small.screen)).toFixed(2)}x; over static HTML: ${(median(full.screen) / median(full.still)).toFixed(2)}x (goal ≤ 1.2x the 50 rows, ≤ 500 ms)`,
    );
  }
  console.log("== dashboard");
  console.log(
    `  route to the chart's frame: ${fmtRuns(frame.screen)}; static HTML of the same content ${fmtRuns(frame.still)}`,
  );
  console.log(
    `  route to the 30 bars:       ${fmtRuns(bars.screen)}; static HTML of the same content ${fmtRuns(bars.still)}`,
  );
} finally {
  await app.quit();
  await world.stop();
  home.remove();
}
