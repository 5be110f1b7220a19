// Figures of the economy screens in the real program against the test world:
// - the dashboard from its route being entered to its 30-day chart drawn (30 bars);
// - the request log (the 500 newest of 100,000 stored answers) and the recall log (1,000 rows)
//   from the route being entered to their first rows shown (the tables draw a window of rows);
// - a CSV export of the recall log's 1,000 rows: from the click to the file, and from the save
//   dialog's answer to the file.
// Runs inside the test network namespace (it starts itself again there).
import { existsSync, statSync } from "node:fs";
import { join } from "node:path";
import { reloadPastWelcome, timeRoute } from "../lib/bench.mjs";
import { makeHome, sleep, xdotool } from "../lib/harness.mjs";
import { benchInTestNamespace } from "../lib/netns.mjs";
import { startWorld, launchInWorld, signIn, clearKeyring, select, sql, until } from "../lib/world.mjs";
import { usageHistoryOf } from "../fakes/webapiEconomy.mjs";

await benchInTestNamespace(import.meta.url, { uplink: true });

const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const ANSWERS = 100_000;
const stats = (values) => {
  const t = [...values].sort((a, b) => a - b);
  const mean = t.reduce((a, b) => a + b, 0) / t.length;
  return `mean ${mean.toFixed(1)} ms, min ${t[0].toFixed(1)} ms, max ${t[t.length - 1].toFixed(1)} ms (${t.length} runs)`;
};

const world = await startWorld();
const usage = usageHistoryOf({ days: 30 });
world.reads.usageHistory = (q) => (q.limit === "10" ? { entries: usage.entries.slice(0, 10) } : usage);
clearKeyring();
const home = makeHome();
const app = await launchInWorld(world, { home });
try {
  await signIn(app, world);
  await reloadPastWelcome(app);

  const leave = () => timeRoute(app, "/logs", "main button", 3);

  const dashboard = [];
  for (let i = 0; i < RUNS; i++) {
    await leave();
    dashboard.push(await timeRoute(app, "/dashboard", '[data-testid="usage-chart"] .recharts-bar-rectangle', 30));
  }
  console.log(`dashboard, route to chart drawn (30 bars): ${stats(dashboard)}`);

  const [user] = await select(app, "SELECT value FROM settings WHERE key = 'USER_ID'");
  const t0 = Date.now();
  await sql(app, [
    {
      query:
        "INSERT INTO conversations (id, title, created_at, updated_at, user_id) VALUES ('c-bench', 'Bench', '2026-01-01', '2026-01-01', $1)",
      values: [user.value],
    },
    {
      // every 100th answer recalled something: 1,000 recall rows
      query: `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${ANSWERS})
              INSERT INTO messages (id, conv_id, role, content, ts, user_id, model_used, original_tokens, compressed_tokens,
                                    recall_count, recall_keywords, customer_charge)
              SELECT 'b' || i, 'c-bench', 'assistant', 'Answer **' || i || '** with some code and # markers',
                     strftime('%Y-%m-%dT%H:%M:%fZ', '2025-01-01', '+' || i || ' minutes'), $1, 'gpt-4o-mini',
                     1000 + i % 500, 300 + i % 200, CASE WHEN i % 100 = 0 THEN 2 ELSE 0 END,
                     CASE WHEN i % 100 = 0 THEN '["alpha","beta"]' ELSE NULL END, 0.000123 FROM n`,
      values: [user.value],
    },
  ]);
  console.log(`stored ${ANSWERS} answers in ${Date.now() - t0} ms`);

  const requests = [];
  const recall = [];
  for (let i = 0; i < RUNS; i++) {
    await leave();
    // the tables are drawn as a window of their rows: shown once a screenful is in
    requests.push(await timeRoute(app, "/logs/requests", 'table[aria-rowcount="501"] tbody tr[data-index]', 15));
    await leave();
    recall.push(await timeRoute(app, "/logs/recall", 'table[aria-rowcount="1001"] tbody tr[data-index]', 15));
  }
  console.log(`request log, route to the first rows of 500 (of ${ANSWERS} stored) shown: ${stats(requests)}`);
  console.log(`recall log, route to the first rows of 1,000 shown: ${stats(recall)}`);

  const clickToFile = [];
  const answerToFile = [];
  for (let i = 0; i < Math.min(RUNS, 3); i++) {
    const target = join(home.dir, `recall-bench-${i}.csv`);
    const clicked = Date.now();
    await app.run((done) => {
      [...document.querySelectorAll("main button")].find((b) => b.textContent.includes("CSV")).click();
      done(true);
    });
    let id = "";
    for (let k = 0; k < 100 && !id; k++) {
      id = xdotool("search", "--onlyvisible", "--name", "^Save$").out.split("\n")[0];
      if (!id) await sleep(50);
    }
    if (!id) throw new Error("no save dialog");
    xdotool("windowfocus", "--sync", id);
    xdotool("key", "ctrl+a");
    xdotool("type", "--delay", "5", target);
    const answered = Date.now();
    xdotool("key", "Return");
    await until(() => existsSync(target) && statSync(target).size > 0, Boolean, { intervalMs: 5, what: "the file" });
    const done = Date.now();
    clickToFile.push(done - clicked);
    answerToFile.push(done - answered);
    await sleep(300);
  }
  console.log(`recall CSV of 1,000 rows, click to file (with the dialog typed in): ${stats(clickToFile)}`);
  console.log(`recall CSV of 1,000 rows, dialog answered to file: ${stats(answerToFile)}`);
} finally {
  await app.quit();
  await world.stop();
  home.remove();
}
