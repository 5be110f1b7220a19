// Figures of the local database through the program's SQL bridge, with 10,000 conversations and
// 100,000 messages (one conversation holding 5,000): the page's open of the existing database at
// start-up, and the repository's statements for the conversation list, a 5,000-message
// conversation and the running totals, as the page sends them.
import { createRequire } from "node:module";
import { join } from "node:path";
import { launch, makeHome, ROOT } from "../lib/harness.mjs";

const Database = createRequire(join(ROOT, "web", "package.json"))("better-sqlite3");
const USER = "bench-user";
const runs = Number(process.env.BENCH_RUNS ?? 5);

const waitForOpen = (app) => app.waitFor(() => performance.getEntriesByName("vhx:db-open").length > 0, 60000);
const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
const summary = (label, times) => {
  const t = [...times].sort((a, b) => a - b);
  console.log(`${label} (${t.length} runs): median ${pct(t, 50).toFixed(1)} ms, min ${t[0].toFixed(1)} ms, max ${t[t.length - 1].toFixed(1)} ms`);
};

function populate(file) {
  const db = new Database(file, { timeout: 10000 });
  const conv = db.prepare("INSERT INTO conversations (id, title, created_at, updated_at, auto_titled, user_id) VALUES (?, ?, ?, ?, 1, ?)");
  const msg = db.prepare(
    `INSERT INTO messages (id, conv_id, role, content, tokens_saved, recall_count, compression_ratio, original_tokens,
       compressed_tokens, cost_with_varn, cost_without_varn, customer_charge, customer_savings, model_used,
       recall_keywords, qrv_data, ts, user_id)
     VALUES (?, ?, ?, ?, ?, 0, 0.7, 400, 280, 0.01, 0.03, 0.012, ?, 'gpt-4o-mini', '["a","b"]', '{"confidence":80}', ?, ?)`,
  );
  const base = Date.parse("2024-01-01T00:00:00.000Z");
  const text = "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ".repeat(8);
  db.transaction(() => {
    for (let c = 0; c < 10_000; c++) {
      const t = new Date(base + c * 60_000).toISOString();
      conv.run(`c${c}`, `Conversation ${c}`, t, t, USER);
    }
    for (let n = 0; n < 100_000; n++) {
      const c = n < 5_000 ? 0 : 1 + (n % 9_999);
      msg.run(`m${n}`, `c${c}`, n % 2 ? "assistant" : "user", text, n % 7, n % 3 ? 0.02 : null, new Date(base + n * 1000).toISOString(), USER);
    }
  })();
  db.prepare("INSERT OR REPLACE INTO settings (key, value) VALUES ('USER_ID', ?)").run(USER);
  db.close();
}

// The repository's statements: the user id first, then the query, as each repository call runs them.
const USER_ID = "SELECT value FROM settings WHERE key = 'USER_ID'";
const QUERIES = {
  "loadConversations (10,000 rows)": [
    "SELECT id, title, created_at, updated_at, auto_titled FROM conversations WHERE user_id = $1 ORDER BY updated_at DESC",
    (u) => [u],
  ],
  "loadMessages of a 5,000-message conversation": [
    `SELECT id, conv_id, role, content, tokens_saved, recall_count, compression_ratio, original_tokens, compressed_tokens,
       cost_with_varn, cost_without_varn, customer_charge, gross_savings, balance_after, customer_savings, tolmar_profit,
       customer_type, model_used, routing_reason, recall_keywords, qrv_data, tokens_saved_customer, tokens_saved_tolmar,
       bonus_burn, mode, first_turn, balance_estimated, listprice_usd, tier, enterprise_discount_pct_applied, request_id,
       recall_sources, ts, user_id
     FROM messages WHERE conv_id = $1 AND user_id = $2 ORDER BY ts ASC, rowid ASC`,
    (u) => ["c0", u],
  ],
  "loadTotalSavings over 100,000 messages": [
    `SELECT SUM(tokens_saved) AS tokens,
            SUM(CASE WHEN customer_savings IS NOT NULL AND customer_savings > 0 THEN customer_savings
                     ELSE ABS(COALESCE(cost_with_varn, 0) - COALESCE(cost_without_varn, 0)) END) AS cost
       FROM messages WHERE user_id = $1`,
    (u) => [u],
  ],
  "loadTotalTokensUsed over 100,000 messages": [
    "SELECT SUM(compressed_tokens) AS total FROM messages WHERE user_id = $1 AND role = 'assistant'",
    (u) => [u],
  ],
};

const home = makeHome("vhx-bench-db-");
try {
  let app = await launch({ home });
  await waitForOpen(app);
  await app.quit();
  const file = join(home.env.XDG_DATA_HOME, "example.tolmar.vhx", "vhx.db");
  const t0 = performance.now();
  populate(file);
  console.log(`filled the database: 10,000 conversations, 100,000 messages (${((performance.now() - t0) / 1000).toFixed(1)} s)`);

  const opens = [];
  for (let i = 0; i < runs; i++) {
    app = await launch({ home });
    try {
      await waitForOpen(app);
      opens.push(await app.run((done) => done(performance.getEntriesByName("vhx:db-open")[0].duration)));
      if (i < runs - 1) continue;
      for (const [label, [query, args]] of Object.entries(QUERIES)) {
        const times = await app.run(async (done, q, userIdQuery, n, values) => {
          const db = await window.__VHX__.invoke("plugin:sql|load", { db: "sqlite:vhx.db" });
          const call = (query, values) => window.__VHX__.invoke("plugin:sql|select", { db, query, values });
          const t = [];
          let rows = 0;
          for (let k = 0; k < n + 1; k++) {
            const s = performance.now();
            const [{ value }] = await call(userIdQuery, []);
            if (value !== values[values.length - 1]) throw new Error("unexpected user id " + value);
            rows = (await call(q, values)).length;
            if (k > 0) t.push(performance.now() - s); // the first run warms up
          }
          done({ t, rows });
        }, query, USER_ID, 10, args(USER));
        summary(`${label}, ${times.rows} row(s) answered`, times.t);
      }
    } finally {
      await app.quit();
    }
  }
  summary("page start-up open of the existing database (load, pragmas, schema checks, seed, version, retention)", opens);
} finally {
  home.remove();
}
