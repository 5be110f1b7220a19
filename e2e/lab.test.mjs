// The gateway test lab in the real program, signed in through the test world: on "/lab" the
// health probe against the world's gateway (a 404 health answer, a 200 root that echoes the
// bearer, masked on screen, in the stored run and in the export saved through the GTK dialog),
// the token estimate, and a held probe cancelled after leaving the screen and coming back. Then
// the whole lab on the same home: every definition run from the screen against a behaving
// gateway, each Passed, stored and in its history, each chart in its series' colours, the A/B
// result exported; then a leaky, bypass-ignoring gateway without memory telemetry, and the tests
// that look for those faults Failed with their verdicts, the last in Norwegian.
// Outside the test network namespace this file starts itself again inside it.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { answerFileDialog, makeHome, saveScreen } from "./lib/harness.mjs";
import { inTestNamespace, runInTestNamespace } from "./lib/netns.mjs";
import {
  startWorld,
  launchInWorld,
  signIn,
  clearKeyring,
  credential,
  passWelcome,
  select,
  until,
} from "./lib/world.mjs";

if (!(await inTestNamespace())) {
  test("the lab end to end (inside the test network namespace)", async () => {
    const file = fileURLToPath(import.meta.url);
    const { code, output } = await runInTestNamespace(["--test", "--test-reporter=tap", "--test-concurrency=1", file], {
      uplink: true,
    });
    assert.equal(code, 0, output);
    assert.match(output, /^# pass [1-9]/m, output);
  });
} else {
  const world = await startWorld();
  after(() => world.stop());
  const lab = world.gatewayLab;
  const GW = "https://api.orvek.example";

  // the page's own view of the lab screen
  const screenState = (app) =>
    app.run((done) =>
      done({
        path: location.pathname,
        run: document
          .querySelector('button[aria-label^="Run test — "], button[aria-label^="Kjør test — "]')
          ?.getAttribute("aria-label"),
        cancel: [...document.querySelectorAll("button")].some((b) => /^(Cancel|Avbryt)$/.test(b.textContent.trim())),
        status: document.querySelector('[data-testid="lab-status"]')?.textContent ?? null,
        output: document.querySelector('[data-testid="lab-output"]')?.textContent ?? "",
        history: document.querySelectorAll('[data-testid="lab-history"] li').length,
      }),
    );

  // opens the test list and picks the entry whose name begins with `name`
  async function choose(app, name) {
    // the selector back in view: a long log scrolls it away under the title bar
    await app.run((done) => {
      document.querySelector('button[aria-haspopup="listbox"]')?.scrollIntoView({ block: "center" });
      requestAnimationFrame(() => done(true));
    });
    await app.click(await app.run((done) => done(document.querySelector('button[aria-haspopup="listbox"]'))));
    const option = await until(
      () =>
        app.run(
          (done, n) =>
            done([...document.querySelectorAll('[role="option"]')].find((o) => o.textContent.startsWith(n)) ?? null),
          name,
        ),
      Boolean,
      { what: `the option ${name}` },
    );
    await app.click(option);
    await until(
      () => screenState(app),
      (s) => s.run?.endsWith(" — " + name),
      { what: `${name} selected` },
    );
  }

  // the shown button whose aria-label is `label`
  const byLabel = (app, label) =>
    until(
      () =>
        app.run(
          (done, l) =>
            done(
              [...document.querySelectorAll("button")].find(
                (b) => b.getAttribute("aria-label") === l && b.getClientRects().length > 0,
              ) ?? null,
            ),
          label,
        ),
      Boolean,
      { what: `the button "${label}"` },
    );
  const runButton = (app, name, run = "Run test") => byLabel(app, `${run} — ${name}`);

  // scrolls the output panel into view for a screenshot
  const showOutput = (app) =>
    app.run((done) => {
      document.querySelector('[data-testid="lab-output"]')?.scrollIntoView({ block: "center" });
      requestAnimationFrame(() => done(true));
    });

  async function runAndWait(app, name, { run, timeoutMs = 30000 } = {}) {
    const button = await runButton(app, name, run);
    await app.run((done, b) => {
      b.scrollIntoView({ block: "center" });
      requestAnimationFrame(() => done(true));
    }, button);
    await app.click(button);
    return until(
      () => screenState(app),
      (s) => s.status !== null && !s.cancel,
      { what: `${name} to finish`, timeoutMs },
    );
  }

  // answers the GTK save dialog with a full path typed into its name field
  const saveAs = (path) => answerFileDialog({ path });

  // one home for both tests: the second starts signed in, so the signed-in steps fetch the gateway key
  const home = makeHome();

  test("the lab: probe with a masked echo, export, estimate, a held probe cancelled after coming back", async () => {
    clearKeyring();
    lab.health["/health"] = { status: 404, body: "no health here" };
    lab.health["/"] = {
      status: 200,
      headers: { "x-varn-version": "kq3-test" },
      body: "ORVEK",
      echoAuthorization: true,
    };
    const app = await launchInWorld(world, { home });
    try {
      const { tokens } = await signIn(app, world);
      const token = tokens.access_token;
      // past the welcome screen, straight to the lab
      // (written again as the page unloads, after the store's own last write)
      await app.run((done) => {
        const mark = () => {
          const saved = JSON.parse(localStorage.getItem("vhx-settings") ?? '{"state":{},"version":5}');
          saved.state.welcomeCompleted = true;
          localStorage.setItem("vhx-settings", JSON.stringify(saved));
        };
        mark();
        window.addEventListener("pagehide", mark);
        location.assign("/lab");
        done(true);
      });
      const ready = await until(
        () => screenState(app).catch(() => ({})),
        (s) => !!s.run,
        { what: "the lab screen", timeoutMs: 30000 },
      );
      assert.deepEqual(
        { path: ready.path, run: ready.run, status: ready.status, output: ready.output },
        {
          path: "/lab",
          run: "Run test — ORVEK compression savings",
          status: null,
          output: "No test results yet. Run a test to see output.",
        },
      );
      await saveScreen(app, "lab-en");

      await app.click(await app.run((done) => done(document.querySelector('button[aria-haspopup="listbox"]'))));
      await until(
        () => app.run((done) => done(document.querySelectorAll('[role="option"]').length)),
        (n) => n === 9,
        {
          what: "the nine tests in the list",
        },
      );
      await saveScreen(app, "lab-selector-open-en");
      await app.click(await app.run((done) => done(document.querySelector('button[aria-haspopup="listbox"]'))));

      // the probe: a 404 health answer, a 200 root echoing the bearer
      await choose(app, "ORVEK health-check");
      const probe = await runAndWait(app, "ORVEK health-check");
      const echo = `  x-varn-echo-authorization: (masked, ${("Bearer " + token).length} chars)`;
      assert.match(probe.status, /^Passed/);
      assert.ok(
        probe.output.startsWith(
          `ORVEK health-check\nendpoint: ${GW}\nhasToken: true\n\nGET ${GW}/health\n  status: 404\n`,
        ),
        probe.output,
      );
      assert.ok(probe.output.includes(`GET ${GW}\n  status: 200\n`), probe.output);
      assert.ok(probe.output.includes("  x-varn-version: kq3-test"), probe.output);
      assert.ok(probe.output.includes(echo), probe.output);
      assert.ok(!probe.output.includes(token));
      const sent = world.find("GET api.orvek.example/health").at(-1);
      assert.equal(sent.header("authorization"), "Bearer " + token);
      await until(
        () => screenState(app),
        (s) => s.history === 1,
        { what: "the run in the history" },
      );
      await showOutput(app);
      await saveScreen(app, "lab-probe-done-en");

      const rows = await select(
        app,
        "SELECT result_json, user_id FROM lab_results WHERE test_type = 'orvek-health-check'",
      );
      assert.equal(rows.length, 1);
      assert.equal(rows[0].user_id, world.account.sub);
      assert.ok(rows[0].result_json.includes("(masked, "), rows[0].result_json);
      assert.ok(!rows[0].result_json.includes(token));

      // the export through the desktop's save dialog
      const file = join(app.home.dir, "lab-probe.json");
      await app.click(await app.findByRole("button", "Export JSON"));
      await saveAs(file);
      await until(() => existsSync(file) && readFileSync(file, "utf8").length > 0, Boolean, {
        what: "the exported file",
      });
      const exported = JSON.parse(readFileSync(file, "utf8"));
      assert.deepEqual(Object.keys(exported), [
        "testId",
        "testName",
        "runAt",
        "ok",
        "durationMs",
        "metrics",
        "chart",
        "output",
      ]);
      assert.equal(exported.testId, "orvek-health-check");
      assert.ok(exported.output.includes(echo));
      assert.ok(!readFileSync(file, "utf8").includes(token));

      // the estimate
      await choose(app, "Token & cost estimate");
      const estimate = await runAndWait(app, "Token & cost estimate");
      assert.match(estimate.status, /^Passed/);
      assert.ok(
        estimate.output.startsWith(
          "Token & cost estimate (sample prompt, 957 chars)\n\nRaw input tokens (approx):       240\n",
        ),
        estimate.output,
      );
      await showOutput(app);
      await saveScreen(app, "lab-estimate-done-en");

      // a held probe: leave the screen, come back, cancel
      await choose(app, "ORVEK health-check");
      const held = world.script("GET api.orvek.example/health", { hold: true, times: 1 });
      await app.click(await runButton(app, "ORVEK health-check"));
      await until(
        () => world.heldCount,
        (n) => n === 1,
        { what: "the held /health" },
      );
      await app.click(await byLabel(app, "Dashboard"));
      await until(
        () => screenState(app),
        (s) => s.path === "/dashboard",
        { what: "the dashboard" },
      );
      await app.click(await byLabel(app, "Test lab"));
      const back = await until(
        () => screenState(app),
        (s) => s.path === "/lab" && s.cancel,
        { what: "the lab, still running" },
      );
      assert.equal(back.status, null);
      await app.click(await app.findByRole("button", "Cancel"));
      const cancelled = await until(
        () => screenState(app),
        (s) => s.status !== null && !s.cancel,
        { what: "the cancelled run" },
      );
      assert.match(cancelled.status, /^Failed/);
      assert.ok(
        cancelled.output.includes(`GET ${GW}/health\n  ERROR: Cancelled\n\nGET ${GW}\n  ERROR: Cancelled`),
        cancelled.output,
      );
      held.release();
      await until(
        () => screenState(app),
        (s) => s.history === 2,
        { what: "the cancelled run in the history" },
      );

      // Norwegian, from the account's preferred culture
      world.account.preferredCulture = "nb-NO";
      await app.run((done) => {
        location.reload();
        done(true);
      });
      await until(
        () => screenState(app).catch(() => ({})),
        (s) => s.run === "Kjør test — ORVEK kompresjon-besparelse",
        { what: "the lab in Norwegian", timeoutMs: 30000 },
      );
      await saveScreen(app, "lab-nb");
    } finally {
      await app.quit();
    }
  });

  // the nine definitions as the screen names them; `chart` the series a run draws, when known
  const DEFINITIONS = [
    { id: "compression-savings", name: "ORVEK compression savings", chart: ["original", "compressed"] },
    { id: "o1-token-bounded", name: "O(1) token-bounded proof", chart: true },
    { id: "memory-bounds-proof", name: "ORVEK memory bounds proof", chart: true },
    { id: "ab-cost-savings", name: "A/B cost savings (real)", chart: ["withOrvek", "bypassed"] },
    { id: "first-turn-billing", name: "First-turn billing integrity" },
    { id: "cross-session-isolation", name: "Cross-session isolation" },
    { id: "recall-accuracy", name: "Recall accuracy (real)", chart: ["recall"] },
    { id: "orvek-health-check", name: "ORVEK health-check", probe: true },
    { id: "token-estimate", name: "Token & cost estimate", probe: true },
  ];
  // the built-in tests the program carries: the modules its registry imports
  const registered = new Set(
    [...readFileSync(new URL("../web/lab/tests.ts", import.meta.url), "utf8").matchAll(/from "\.\/tests\/(\w+)"/g)].map(
      (m) => m[1].replace(/[A-Z]/g, (c) => "-" + c.toLowerCase()),
    ),
  );
  const runnable = DEFINITIONS.filter((d) => d.probe || registered.has(d.id));

  // the chart's series colours: three named ones, the others by position
  const NAMED = { original: "#f85149", compressed: "#3fb950", recall: "#00b4d8" };
  const CYCLE = ["#00b4d8", "#3fb950", "#d29922", "#f85149"];
  // the legend's names with their icons' colours, and the drawn lines' strokes in series order
  const chartState = (app) =>
    app.run((done) =>
      done({
        legend: [...document.querySelectorAll(".recharts-legend-item")].map((item) => {
          const icon = item.querySelector(".recharts-legend-icon");
          const colour = icon?.getAttribute("stroke");
          return [
            item.querySelector(".recharts-legend-item-text")?.textContent,
            colour && colour !== "none" ? colour : icon?.getAttribute("fill"),
          ];
        }),
        strokes: [...document.querySelectorAll("path.recharts-line-curve")].map((p) => p.getAttribute("stroke")),
      }),
    );
  const verdictOf = (app) =>
    app.run((done) => done(document.querySelector('[data-testid="lab-verdict"]')?.textContent ?? ""));
  const runsOf = async (app) => {
    const rows = await select(app, "SELECT test_type, result_json FROM lab_results");
    const by = {};
    for (const r of rows) (by[r.test_type] ??= []).push(JSON.parse(r.result_json));
    return by;
  };

  test("the whole lab: each test passes a behaving gateway, and fails a faulty one with its verdict", async () => {
    world.account.preferredCulture = "en-US";
    lab.health["/health"] = { status: 200, headers: { "x-varn-orvek-latency-ms": "3" }, body: { status: "ok" } };
    lab.health["/"] = { status: 200, headers: {}, body: "ORVEK" };
    lab.active = true;
    // a gateway whose compressed prompt levels off however long the conversation runs
    lab.compressedCap = 150;
    const app = await launchInWorld(world, { home });
    try {
      // signed in from the first test: this start fetches the gateway key
      await until(() => credential(app, "VARN_API_KEY"), Boolean, { what: "the gateway key", timeoutMs: 30000 });
      await passWelcome(app, "/lab");
      await until(
        () => screenState(app).catch(() => ({})),
        (s) => !!s.run,
        { what: "the lab screen", timeoutMs: 30000 },
      );
      const before = await runsOf(app);

      for (const d of runnable) {
        await choose(app, d.name);
        const done = await runAndWait(app, d.name, { timeoutMs: 240000 });
        assert.match(done.status, /^Passed/, `${d.id}: ${await verdictOf(app)}\n${done.output}`);
        const stored = (before[d.id] ?? []).length + 1;
        await until(
          () => screenState(app),
          (s) => s.history === Math.min(stored, 5),
          { what: `the run of ${d.id} in its history` },
        );
        const chart = await until(
          () => chartState(app),
          (c) => c.strokes.length === c.legend.length && (!d.chart || c.strokes.length > 0),
          { what: `the chart of ${d.id}` },
        );
        if (!d.chart) assert.equal(chart.strokes.length, 0, d.id);
        // a named series in its own colour, the others by their position among the series
        const legend = Object.fromEntries(chart.legend);
        if (Array.isArray(d.chart)) {
          const want = d.chart.map((name, i) => NAMED[name] ?? CYCLE[i % CYCLE.length]);
          assert.deepEqual(chart.strokes, want, d.id);
          assert.deepEqual(legend, Object.fromEntries(d.chart.map((name, i) => [name, want[i]])), d.id);
        } else {
          // the series order is the test's own: each line in its named colour or one of the cycle's
          for (const [name, colour] of chart.legend)
            if (NAMED[name]) assert.equal(colour, NAMED[name], `${d.id} ${name}`);
            else assert.ok(CYCLE.includes(colour), `${d.id} ${name}: ${colour}`);
          assert.deepEqual([...chart.strokes].sort(), chart.legend.map(([, c]) => c).sort(), d.id);
        }
        await showOutput(app);
        await saveScreen(app, `lab-${d.id}-done-en`);
        if (d.id === "ab-cost-savings") {
          await app.run((done) => {
            document.querySelector(".recharts-wrapper")?.scrollIntoView({ block: "center" });
            requestAnimationFrame(() => done(true));
          });
          // the lines are drawn out once their dashes stop growing
          let last = "";
          await until(
            async () => {
              const now = await app.run((done) =>
                done(
                  [...document.querySelectorAll("path.recharts-line-curve")]
                    .map((p) => p.getAttribute("stroke-dasharray"))
                    .join(" "),
                ),
              );
              const settled = now === last;
              last = now;
              return settled;
            },
            Boolean,
            { what: "the chart's lines drawn", intervalMs: 200 },
          );
          await saveScreen(app, "lab-ab-cost-savings-chart-en");
        }

        if (d.id === "ab-cost-savings") {
          const file = join(app.home.dir, "lab-ab.json");
          await app.click(await app.findByRole("button", "Export JSON"));
          await saveAs(file);
          await until(() => existsSync(file) && readFileSync(file, "utf8").length > 0, Boolean, {
            what: "the exported A/B result",
          });
          const exported = JSON.parse(readFileSync(file, "utf8"));
          assert.equal(exported.testId, "ab-cost-savings");
          assert.equal(exported.ok, true);
          assert.match(exported.verdict, /^ORVEK saved \$0\.\d{8} \(\d+\.\d%\) on this 8-turn run$/);
          assert.deepEqual(
            exported.metrics.map((m) => m.name),
            [
              "totalChargeWithOrvekUsd",
              "totalChargeBypassedUsd",
              "measuredSavingsUsd",
              "measuredSavingsPercent",
              "totalLatencyDeltaMs",
            ],
          );
          assert.equal(exported.chart.length, 16);
          assert.ok(exported.output.includes("=== A/B COMPARISON ==="));

          // its source, as the program runs it
          const viewSource = await until(
            () =>
              app.run((done) =>
                done(
                  [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "View source") ?? null,
                ),
              ),
            Boolean,
            { what: "the view-source button" },
          );
          await app.click(viewSource);
          const shown = await until(
            () => app.run((done) => done(document.querySelector("pre:not([data-testid])")?.textContent ?? "")),
            (t) => t.length > 0,
            { what: "the source panel" },
          );
          assert.equal(shown, readFileSync(new URL("../web/lab/tests/abCostSavings.ts", import.meta.url), "utf8"));
          await app.run((done) => {
            document.querySelector("pre:not([data-testid])")?.scrollIntoView({ block: "start" });
            requestAnimationFrame(() => done(true));
          });
          await saveScreen(app, "lab-source-open-en");
        }
      }
      const after = await runsOf(app);
      for (const d of runnable) {
        const runs = after[d.id] ?? [];
        assert.equal(runs.length, (before[d.id] ?? []).length + 1, d.id);
        assert.equal(runs.at(-1).ok, true, d.id);
      }

      // a gateway that leaks memory across sessions, ignores the bypass and reports no memory figures
      lab.recall.keyedBy = "user";
      lab.bypass = "ignored";
      lab.memory.series = "none";
      const FAULTS = [
        {
          id: "cross-session-isolation",
          name: "Cross-session isolation",
          verdict: "LEAK — session B reproduced the secret planted in session A",
        },
        {
          id: "memory-bounds-proof",
          name: "ORVEK memory bounds proof",
          verdict: /^KQ3 build does not surface memory-bounds telemetry yet — needs KQ3 memory-telemetry deploy$/,
        },
        {
          id: "ab-cost-savings",
          name: "A/B kost-besparelse (ekte)",
          verdict: "KQ3-bygget respekterer ikke X-Varn-Bypass ennå — trenger KQ3 bypass-deploy",
          nb: true,
        },
      ].filter((f) => registered.has(f.id));
      for (const f of FAULTS) {
        if (f.nb) {
          world.account.preferredCulture = "nb-NO";
          await app.run((done) => {
            location.reload();
            done(true);
          });
          await until(
            () => screenState(app).catch(() => ({})),
            (s) => s.run?.startsWith("Kjør test — "),
            { what: "the lab in Norwegian", timeoutMs: 30000 },
          );
        }
        await choose(app, f.name);
        const done = await runAndWait(app, f.name, { run: f.nb ? "Kjør test" : "Run test", timeoutMs: 240000 });
        assert.match(done.status, f.nb ? /^Feilet/ : /^Failed/, f.id);
        const verdict = (await verdictOf(app)).replace(/^(Verdict|Resultat):\s*/, "");
        if (typeof f.verdict === "string") assert.equal(verdict, f.verdict, f.id);
        else assert.match(verdict, f.verdict, f.id);
        await showOutput(app);
        await saveScreen(app, `lab-${f.id}-failed-${f.nb ? "nb" : "en"}`);
      }
      const faulted = await runsOf(app);
      for (const f of FAULTS) assert.equal(faulted[f.id].at(-1).ok, false, f.id);
    } finally {
      lab.active = false;
      await app.quit();
    }
  });
}
