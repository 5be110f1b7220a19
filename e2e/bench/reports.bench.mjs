// Figures of the reports in the real program against the test world:
// - each PDF report (climate; usage over 30 days; model distribution over 300 models): from the
//   click to the save dialog on screen (the PDF is built before the dialog opens), and from the
//   dialog's answer to the success banner (the bytes crossing the bridge and the native write);
// - the bytes per second through write_binary_file for lists of 1, 8 and 32 MiB;
// - the model distribution's queries over 100,000 stored answers: the route entered to its
//   300 rows shown.
// Runs inside the test network namespace (it starts itself again there).
import { statSync } from "node:fs";
import { join } from "node:path";
import { reloadPastWelcome, timeRoute } from "../lib/bench.mjs";
import { makeHome, sleep, xdotool } from "../lib/harness.mjs";
import { benchInTestNamespace } from "../lib/netns.mjs";
import { startWorld, launchInWorld, signIn, clearKeyring, passWelcome, select, sql, until } from "../lib/world.mjs";
import { usageHistoryOf } from "../fakes/webapiEconomy.mjs";

await benchInTestNamespace(import.meta.url, { uplink: true });

const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const ANSWERS = 100_000;
const MODELS = 300;
const stats = (values, unit = "ms") => {
  const t = [...values].sort((a, b) => a - b);
  const mean = t.reduce((a, b) => a + b, 0) / t.length;
  const f = (v) => v.toFixed(1) + " " + unit;
  return `mean ${f(mean)}, min ${f(t[0])}, max ${f(t[t.length - 1])} (${t.length} runs)`;
};

const world = await startWorld();
world.reads.usageHistory = usageHistoryOf({ days: 30 });
clearKeyring();
const home = makeHome();
const app = await launchInWorld(world, { home });
try {
  await signIn(app, world);
  await passWelcome(app, "/reports");
  // the running store may write its state back as the page goes: make the welcome stick
  await reloadPastWelcome(app, { timeoutMs: 30000 });

  const leave = () => timeRoute(app, "/reports", "[data-vhx-screen=ReportsView] button", 5);

  const [user] = await select(app, "SELECT value FROM settings WHERE key = 'USER_ID'");
  const t0 = Date.now();
  await sql(app, [
    {
      query:
        "INSERT INTO conversations (id, title, created_at, updated_at, user_id) VALUES ('c-bench', 'Bench', '2026-01-01', '2026-01-01', $1)",
      values: [user.value],
    },
    {
      query: `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${ANSWERS})
              INSERT INTO messages (id, conv_id, role, content, ts, user_id, model_used, compressed_tokens,
                                    customer_charge, customer_savings)
              SELECT 'b' || i, 'c-bench', CASE WHEN i % 2 = 0 THEN 'assistant' ELSE 'user' END, 'x',
                     strftime('%Y-%m-%dT%H:%M:%fZ', '2025-01-01', '+' || i || ' minutes'), $1,
                     'bench-model-' || ((i / 2) % ${MODELS}), 300 + i % 200, 0.000123, 0.0001 FROM n`,
      values: [user.value],
    },
    {
      query: `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 29)
              INSERT OR REPLACE INTO models (id, name, provider, provider_key, input_price_per_1k, output_price_per_1k, updated_at)
              SELECT 'bench-model-' || i, 'Bench ' || i, 'Bench provider ' || i, 'bench', 0, 0, '2026-01-01' FROM n`,
    },
  ]);
  console.log(`stored ${ANSWERS} messages over ${MODELS} models in ${Date.now() - t0} ms`);

  const query = [];
  for (let i = 0; i < RUNS; i++) {
    await leave();
    query.push(await timeRoute(app, "/reports/models", "[data-vhx-screen=ModelsReportView] tbody tr", MODELS));
  }
  // half of them the assistant's, spread over the 300 model names
  console.log(`model distribution over ${ANSWERS} messages, route to its ${MODELS} rows: ${stats(query)}`);

  const exportOnce = async (target) => {
    const clicked = Date.now();
    await app.run((done) => {
      const b = [...document.querySelectorAll("main button")].find((x) => x.querySelector("svg") && !x.disabled);
      b.click();
      done(true);
    });
    let id = "";
    for (let k = 0; k < 400 && !id; k++) {
      id = xdotool("search", "--onlyvisible", "--name", "^Save$").out.split("\n")[0];
      if (!id) await sleep(20);
    }
    if (!id) throw new Error("no save dialog");
    const shown = Date.now();
    xdotool("windowfocus", "--sync", id);
    xdotool("key", "ctrl+a");
    xdotool("type", "--delay", "5", target);
    const answered = Date.now();
    xdotool("key", "Return");
    await until(
      () => app.run((done) => done(document.querySelector('[role="status"]')?.textContent ?? "")),
      (t) => t.includes(target),
      { intervalMs: 5, what: "the success banner" },
    );
    const saved = Date.now();
    await sleep(300);
    return { build: shown - clicked, write: saved - answered, size: statSync(target).size };
  };

  for (const [name, path, selector, n] of [
    ["climate", "/reports/klima", "[data-vhx-screen=KlimaReportView] tbody tr", 5],
    ["usage (30 days)", "/reports/total", "[data-vhx-screen=TotalReportView] tbody tr", 30],
    [`model distribution (${MODELS} models)`, "/reports/models", "[data-vhx-screen=ModelsReportView] tbody tr", MODELS],
  ]) {
    await leave();
    await timeRoute(app, path, selector, n);
    const build = [];
    const write = [];
    let size = 0;
    for (let i = 0; i < RUNS; i++) {
      const r = await exportOnce(join(home.dir, `bench-${i}-${path.split("/").pop()}.pdf`));
      build.push(r.build);
      write.push(r.write);
      size = r.size;
    }
    console.log(`${name} PDF (${size} bytes), click to save dialog (built in memory): ${stats(build)}`);
    console.log(`${name} PDF, dialog answered to saved: ${stats(write)}`);
  }

  for (const mib of [1, 8, 32]) {
    const rates = [];
    for (let i = 0; i < RUNS; i++) {
      const ms = await app.run(
        (done, n, p) => {
          const list = new Array(n);
          for (let k = 0; k < n; k++) list[k] = k & 255;
          const t = performance.now();
          window.__VHX__.invoke("write_binary_file", { path: p, contents: list }).then(
            () => done(performance.now() - t),
            (e) => done(-1 - String(e).length),
          );
        },
        mib * 1024 * 1024,
        join(home.dir, `bytes-${mib}.bin`),
      );
      if (ms < 0) throw new Error("write_binary_file failed");
      rates.push((mib * 1024 * 1024) / (ms / 1000) / (1024 * 1024));
    }
    console.log(`write_binary_file, ${mib} MiB as a number list: ${stats(rates, "MiB/s")}`);
  }
} finally {
  await app.quit();
  await world.stop();
  home.remove();
}
