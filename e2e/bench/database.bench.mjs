// Figures of the local database through the program's SQL bridge, with 10,000 conversations and
// 100,000 messages (one conversation holding 5,000): the page's open of the existing database at
// start-up, and the repository's statements for the conversation list, a 5,000-message
// conversation and the running totals, as the page sends them, once with ASCII texts and once with
// Norwegian ones. Beside each statement, the sqlite3 shell's own time for the same statement on the
// same file (its timer, JSON rows written to /dev/null, in one shell that runs it again and again):
// the floor that the bridge's figure is read against.
import { spawnSync } from "node:child_process";
import { createRequire } from "node:module";
import { join } from "node:path";
import { launch, makeHome, ROOT } from "../lib/harness.mjs";

const Database = createRequire(join(ROOT, "web", "package.json"))("better-sqlite3");
const USER = "bench-user";
const runs = Number(process.env.BENCH_RUNS ?? 5);

const waitForOpen = (app) => app.waitFor(() => performance.getEntriesByName("vhx:db-open").length > 0, 60000);
const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
const median = (times) =>
  pct(
    [...times].sort((a, b) => a - b),
    50,
  );
const summary = (label, times) => {
  const t = [...times].sort((a, b) => a - b);
  console.log(
    `${label} (${t.length} runs): median ${pct(t, 50).toFixed(1)} ms, p99 ${pct(t, 99).toFixed(1)} ms, min ${t[0].toFixed(1)} ms, max ${t[t.length - 1].toFixed(1)} ms`,
  );
};
const QUERY_RUNS = Number(process.env.BENCH_QUERY_RUNS ?? 20);

// The sqlite3 shell on the same file and statement, the values bound as its parameters: its own
// timer over n + 1 runs in one shell (the first warms up), the JSON rows written to /dev/null,
// and the rows counted from one more run that prints them.
function shellTimes(file, query, values, n) {
  const params = values.map((v, i) => `.parameter set $${i + 1} '${String(v).replaceAll("'", "''")}'`);
  const statement = query.replace(/\s+/g, " ").trim() + ";";
  const script = [...params, ".mode json", ".output /dev/null", ".timer on", ...Array(n + 1).fill(statement)];
  const timed = spawnSync("sqlite3", ["-readonly", file], { input: script.join("\n") + "\n", encoding: "utf8" });
  if (timed.status !== 0) throw new Error(`sqlite3: ${timed.stderr || timed.error}`);
  const times = [...timed.stdout.matchAll(/^Run Time: real ([0-9.]+)/gm)].map((m) => Number(m[1]) * 1000).slice(1);
  if (times.length !== n) throw new Error(`sqlite3 timed ${times.length} runs of ${n}: ${timed.stdout.slice(0, 300)}`);
  const r = spawnSync("sqlite3", ["-json", "-readonly", file, ...params, query], {
    encoding: "utf8",
    maxBuffer: 1 << 30,
  });
  if (r.status !== 0) throw new Error(`sqlite3: ${r.stderr || r.error}`);
  return { t: times, rows: r.stdout.trim() ? JSON.parse(r.stdout).length : 0 };
}

// The texts of the two databases: plain ASCII, and Norwegian (every few characters one that is
// not ASCII), in titles and messages alike.
const TEXTS = {
  ASCII: { title: "Conversation", text: "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ".repeat(8) },
  Norwegian: { title: "Samtale om blåbær", text: "Blåbærsyltetøy på brødskiva, ærlig talt og ålreit nok. ".repeat(8) },
};

function populate(file, { title, text }) {
  const db = new Database(file, { timeout: 10000 });
  const conv = db.prepare(
    "INSERT INTO conversations (id, title, created_at, updated_at, auto_titled, user_id) VALUES (?, ?, ?, ?, 1, ?)",
  );
  const msg = db.prepare(
    `INSERT INTO messages (id, conv_id, role, content, tokens_saved, recall_count, compression_ratio, original_tokens,
       compressed_tokens, cost_with_varn, cost_without_varn, customer_charge, customer_savings, model_used,
       recall_keywords, qrv_data, ts, user_id)
     VALUES (?, ?, ?, ?, ?, 0, 0.7, 400, 280, 0.01, 0.03, 0.012, ?, 'gpt-4o-mini', '["a","b"]', '{"confidence":80}', ?, ?)`,
  );
  const base = Date.parse("2024-01-01T00:00:00.000Z");
  db.transaction(() => {
    for (let c = 0; c < 10_000; c++) {
      const t = new Date(base + c * 60_000).toISOString();
      conv.run(`c${c}`, `${title} ${c}`, t, t, USER);
    }
    for (let n = 0; n < 100_000; n++) {
      const c = n < 5_000 ? 0 : 1 + (n % 9_999);
      msg.run(
        `m${n}`,
        `c${c}`,
        n % 2 ? "assistant" : "user",
        text,
        n % 7,
        n % 3 ? 0.02 : null,
        new Date(base + n * 1000).toISOString(),
        USER,
      );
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

// Answers of one text of a given size, around the size from which an answer goes as bytes that
// the page fetches instead of as a reply string: the figures the limit is read from.
// One character is not ASCII, as in most texts of a Norwegian user.
const SIZES_KIB = [64, 256, 1023, 1024, 2048, 4096];
const SIZED = "SELECT hex(randomblob($1)) || 'ø' AS t";

for (const [kind, texts] of Object.entries(TEXTS)) await suite(kind, texts);

async function suite(kind, texts) {
  const home = makeHome("vhx-bench-db-");
  try {
    console.log(`== ${kind} texts`);
    let app = await launch({ home });
    await waitForOpen(app);
    await app.quit();
    const file = join(home.env.XDG_DATA_HOME, "example.tolmar.vhx", "vhx.db");
    const t0 = performance.now();
    populate(file, texts);
    console.log(
      `filled the database: 10,000 conversations, 100,000 messages (${((performance.now() - t0) / 1000).toFixed(1)} s)`,
    );

    const opens = [];
    for (let i = 0; i < runs; i++) {
      app = await launch({ home });
      try {
        await waitForOpen(app);
        opens.push(await app.run((done) => done(performance.getEntriesByName("vhx:db-open")[0].duration)));
        if (i < runs - 1) continue;
        for (const [label, [query, args]] of Object.entries(QUERIES)) {
          // in rounds of a few runs, each well inside the driver's 30 s limit for one script
          const times = { alone: [], withUser: [], rows: 0 };
          for (let left = QUERY_RUNS; left > 0; left -= 4) {
            const round = await app.run(
              async (done, q, userIdQuery, n, values) => {
                const db = await window.__VHX__.invoke("plugin:sql|load", { db: "sqlite:vhx.db" });
                // the records as web/lib/bridge.ts's rowRecords rebuilds them from the answer's blocks
                const records = (blocks) => {
                  const out = [];
                  for (const { columns, rows } of blocks) {
                    const m = columns.length;
                    for (const v of rows) {
                      const r = {};
                      for (let i = 0; i < m; i++) r[columns[i]] = v[i];
                      out.push(r);
                    }
                  }
                  return out;
                };
                const call = async (query, values) =>
                  records(await window.__VHX__.invoke("plugin:sql|select", { db, query, values }));
                const alone = [];
                const withUser = [];
                let rows = 0;
                for (let k = 0; k < n + 1; k++) {
                  let s = performance.now();
                  rows = (await call(q, values)).length;
                  if (k > 0) alone.push(performance.now() - s); // the first run warms up
                  s = performance.now();
                  const [{ value }] = await call(userIdQuery, []);
                  if (value !== values[values.length - 1]) throw new Error("unexpected user id " + value);
                  await call(q, values);
                  if (k > 0) withUser.push(performance.now() - s);
                }
                done({ alone, withUser, rows });
              },
              query,
              USER_ID,
              Math.min(4, left),
              args(USER),
            );
            times.alone.push(...round.alone);
            times.withUser.push(...round.withUser);
            times.rows = round.rows;
          }
          const shell = shellTimes(file, query, args(USER), QUERY_RUNS);
          if (shell.rows !== times.rows)
            throw new Error(`${label}: the shell answered ${shell.rows} rows, the bridge ${times.rows}`);
          console.log(`-- ${label}, ${times.rows} row(s)`);
          summary("   SQL bridge, the statement alone (page to records)", times.alone);
          summary("   sqlite3 shell, the same statement on the same file", shell.t);
          console.log(`   ratio of medians, bridge / shell: ${(median(times.alone) / median(shell.t)).toFixed(2)}`);
          summary("   repository call (user id, then the statement)", times.withUser);
        }
        console.log("-- one text of a given size (page to records), beside the sqlite3 shell");
        for (const kib of SIZES_KIB) {
          const times = await app.run(
            async (done, q, n, half) => {
              const db = await window.__VHX__.invoke("plugin:sql|load", { db: "sqlite:vhx.db" });
              const out = [];
              for (let k = 0; k < n + 1; k++) {
                const s = performance.now();
                const [{ rows }] = await window.__VHX__.invoke("plugin:sql|select", { db, query: q, values: [half] });
                if (rows[0][0].length !== 2 * half + 1) throw new Error("a short answer");
                if (k > 0) out.push(performance.now() - s);
              }
              done(out);
            },
            SIZED,
            QUERY_RUNS,
            kib * 512,
          );
          const shell = shellTimes(file, SIZED, [kib * 512], QUERY_RUNS);
          console.log(
            `   ${String(kib).padStart(4)} KiB: bridge median ${median(times).toFixed(1)} ms, sqlite3 shell median ${median(shell.t).toFixed(1)} ms`,
          );
        }
      } finally {
        await app.quit();
      }
    }
    summary(
      "page start-up open of the existing database (load, pragmas, schema checks, seed, version, retention)",
      opens,
    );
  } finally {
    home.remove();
  }
}
