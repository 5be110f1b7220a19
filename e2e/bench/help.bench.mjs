// Figures of the help content through the program's SQL bridge: the database open at start-up
// when the help tables are empty (it seeds the 48 articles and 20 answers) against the same open
// when they hold their rows (the seeding stops after its count), and a help search round trip
// from the page (the two statements the help view runs, in parallel).
import { createRequire } from "node:module";
import { join } from "node:path";
import { launch, makeHome, ROOT } from "../lib/harness.mjs";

const Database = createRequire(join(ROOT, "web", "package.json"))("better-sqlite3");
const runs = Number(process.env.BENCH_RUNS ?? 5);
const SEARCH_RUNS = Number(process.env.BENCH_QUERY_RUNS ?? 30);

const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
const summary = (label, times) => {
  const t = [...times].sort((a, b) => a - b);
  console.log(
    `${label} (${t.length} runs): median ${pct(t, 50).toFixed(1)} ms, p99 ${pct(t, 99).toFixed(1)} ms, min ${t[0].toFixed(1)} ms, max ${t[t.length - 1].toFixed(1)} ms`,
  );
  return pct(t, 50);
};

const waitForOpen = (app) => app.waitFor(() => performance.getEntriesByName("vhx:db-open").length > 0, 60000);
const openTime = (app) => app.run((done) => done(performance.getEntriesByName("vhx:db-open")[0].duration));

// Starts the program on `home`; answers the open's time, the articles it left, and its quit.
async function open(home) {
  const app = await launch({ home });
  try {
    await waitForOpen(app);
    const t = await openTime(app);
    const rows = await app.run(async (done) => {
      const db = await window.__VHX__.invoke("plugin:sql|load", { db: "sqlite:vhx.db" });
      const [block] = await window.__VHX__.invoke("plugin:sql|select", {
        db,
        query: "SELECT COUNT(*) FROM help_articles",
        values: [],
      });
      done(block.rows[0][0]);
    });
    return { t, rows, app };
  } catch (e) {
    await app.quit();
    throw e;
  }
}

// Empties the help tables of the home's database file, so that the next open seeds them again.
function emptyHelp(home) {
  const db = new Database(join(home.env.XDG_DATA_HOME, "example.tolmar.vhx", "vhx.db"), { timeout: 10000 });
  db.exec("DELETE FROM help_articles; DELETE FROM help_faq");
  db.close();
}

const home = makeHome("vhx-bench-help-");
const fresh = await open(home);
console.log(`first open of a new database (schema and seeds): ${fresh.t.toFixed(1)} ms`);
await fresh.app.quit();

const seeding = [];
const counting = [];
let last = null;
for (let i = 0; i < runs; i++) {
  emptyHelp(home);
  const a = await open(home);
  await a.app.quit();
  if (a.rows !== 48) throw new Error(`the open left ${a.rows} articles, not 48`);
  seeding.push(a.t);
  const b = await open(home);
  if (b.rows !== 48) throw new Error(`the open left ${b.rows} articles, not 48`);
  counting.push(b.t);
  if (i < runs - 1) await b.app.quit();
  else last = b;
}
const withSeeding = summary("open of a database without help rows (seeds 48 articles and 20 answers)", seeding);
const withoutSeeding = summary("open of a database with its help rows (the seeding only counts)", counting);
console.log(`what the seeding adds to the open: ${(withSeeding - withoutSeeding).toFixed(1)} ms (medians)`);

// the help view's search: articles and answers with the same pattern, in parallel, from the page
const times = await last.app.run(async (done, n) => {
  const db = await window.__VHX__.invoke("plugin:sql|load", { db: "sqlite:vhx.db" });
  const select = (query, values) => window.__VHX__.invoke("plugin:sql|select", { db, query, values });
  const out = [];
  for (let k = 0; k < n + 1; k++) {
    const s = performance.now();
    await Promise.all([
      select("SELECT * FROM help_articles WHERE lang = $1 AND (title LIKE $2 OR body LIKE $2) ORDER BY sort_order", [
        "en",
        "%quickchat%",
      ]),
      select("SELECT * FROM help_faq WHERE lang = $1 AND (question LIKE $2 OR answer LIKE $2) ORDER BY sort_order", [
        "en",
        "%quickchat%",
      ]),
    ]);
    if (k > 0) out.push(performance.now() - s); // the first run warms up
  }
  done(out);
}, SEARCH_RUNS);
summary('help search round trip ("quickchat", articles and answers in parallel, from the page)', times);
await last.app.quit();
home.remove();
