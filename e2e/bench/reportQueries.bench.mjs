// Figures of the two reports computed from the local database, in the real program against the
// test world, over 100,000 stored messages (50,000 answers over 40 models, recall keywords in both
// stored forms on every tenth message):
// - the model distribution and the ORVEK savings screens, from their route being entered to their
//   figures shown (the user id, the statements through the SQL bridge, the rendering);
// - the same statements through the SQL bridge alone, page to records.
// Runs inside the test network namespace (it starts itself again there).
import { reloadPastWelcome, timeRoute } from "../lib/bench.mjs";
import { makeHome, sleep } from "../lib/harness.mjs";
import { benchInTestNamespace } from "../lib/netns.mjs";
import { startWorld, launchInWorld, signIn, clearKeyring, passWelcome, select, sql } from "../lib/world.mjs";

await benchInTestNamespace(import.meta.url, { uplink: true });

const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const MESSAGES = 100_000;
const stats = (values) => {
  const t = [...values].sort((a, b) => a - b);
  const mean = t.reduce((a, b) => a + b, 0) / t.length;
  return `mean ${mean.toFixed(1)} ms, median ${t[Math.floor(t.length / 2)].toFixed(1)} ms, min ${t[0].toFixed(1)} ms, max ${t[t.length - 1].toFixed(1)} ms (${t.length} runs)`;
};

const world = await startWorld();
clearKeyring();
const home = makeHome();
const app = await launchInWorld(world, { home });
try {
  await signIn(app, world);
  await passWelcome(app, "/reports");
  await reloadPastWelcome(app, { state: { language: "en" } });

  const [user] = await select(app, "SELECT value FROM settings WHERE key = 'USER_ID'");
  const t0 = Date.now();
  await sql(app, [
    {
      query:
        "INSERT INTO conversations (id, title, created_at, updated_at, user_id) VALUES ('c-bench', 'Bench', '2026-01-01', '2026-01-01', $1)",
      values: [user.value],
    },
    {
      query: `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${MESSAGES})
              INSERT INTO messages (id, conv_id, role, content, ts, user_id, model_used, original_tokens, compressed_tokens,
                                    compression_ratio, tokens_saved, tokens_saved_customer, tokens_saved_tolmar,
                                    recall_count, recall_keywords, listprice_usd, cost_without_varn, customer_charge,
                                    customer_savings)
              SELECT 'b' || i, 'c-bench', CASE WHEN i % 2 THEN 'assistant' ELSE 'user' END, 'Answer ' || i,
                     strftime('%Y-%m-%dT%H:%M:%fZ', '2025-01-01', '+' || i || ' minutes'), $1,
                     CASE WHEN i % 2 THEN 'model-' || ((i / 2) % 40) END, 1000 + i % 500, 300 + i % 200,
                     CASE WHEN i % 3 = 0 THEN 35 ELSE 0.2 + (i % 50) / 100.0 END, 100 + i % 300, 60, 40,
                     CASE WHEN i % 10 = 0 THEN 2 ELSE 0 END,
                     CASE WHEN i % 20 = 0 THEN '["alpha","k' || (i % 37) || '"]'
                          WHEN i % 10 = 0 THEN 'beta, k' || (i % 23) END,
                     CASE WHEN i % 4 THEN 0.002 END, 0.003, 0.0012, 0.0008 FROM n`,
      values: [user.value],
    },
  ]);
  console.log(`stored ${MESSAGES.toLocaleString("en-US")} messages in ${Date.now() - t0} ms`);

  const leave = () => timeRoute(app, "/reports", "main button", 5);

  const models = [];
  const orvek = [];
  for (let i = 0; i < RUNS; i++) {
    await leave();
    models.push(await timeRoute(app, "/reports/models", "main tbody tr", 40));
    await leave();
    orvek.push(await timeRoute(app, "/reports/orvek", '[data-testid="orvek-roi"]', 1));
  }
  console.log(`model distribution, route to 40 model rows shown: ${stats(models)}`);
  console.log(`ORVEK savings, route to the figures shown: ${stats(orvek)}`);
  await sleep(200);

  // the statements alone, through the SQL bridge, page to records
  const QUERIES = {
    "ORVEK aggregate over the answers": `SELECT AVG(CASE WHEN r <> 0 THEN r END) AS comp_avg, MAX(CASE WHEN r <> 0 THEN r END) AS comp_best,
         SUM(tokens_saved), SUM(tokens_saved_customer), SUM(tokens_saved_tolmar), SUM(recall_count),
         SUM(CASE WHEN recall_count > 0 THEN 1 ELSE 0 END), SUM(COALESCE(listprice_usd, cost_without_varn)), SUM(customer_charge)
       FROM (SELECT CASE WHEN compression_ratio > 1 THEN compression_ratio / 100.0 ELSE compression_ratio END AS r,
               tokens_saved, tokens_saved_customer, tokens_saved_tolmar, recall_count, listprice_usd, cost_without_varn, customer_charge
             FROM messages WHERE user_id = $1 AND role = 'assistant')`,
    "ORVEK keywords of all messages": `SELECT recall_keywords FROM messages
       WHERE user_id = $1 AND recall_keywords IS NOT NULL AND recall_keywords <> '' ORDER BY rowid`,
  };
  for (const [label, query] of Object.entries(QUERIES)) {
    const r = await app.run(
      async (done, q, u, n) => {
        const db = await window.__VHX__.invoke("plugin:sql|load", { db: "sqlite:vhx.db" });
        const times = [];
        let rows = 0;
        for (let k = 0; k < n + 1; k++) {
          const s = performance.now();
          const blocks = await window.__VHX__.invoke("plugin:sql|select", { db, query: q, values: [u] });
          rows = blocks.reduce((a, b) => a + b.rows.length, 0);
          if (k > 0) times.push(performance.now() - s); // the first run warms up
        }
        done({ times, rows });
      },
      query,
      user.value,
      20,
    );
    console.log(`${label} (${r.rows} rows), SQL bridge: ${stats(r.times)}`);
  }
} finally {
  await app.quit();
  await world.stop();
  home.remove();
}
