// The gateway test lab in the real program, signed in through the test world: on "/lab" the
// health probe against the world's gateway (a 404 health answer, a 200 root that echoes the
// bearer, masked on screen, in the stored run and in the export saved through the GTK dialog),
// the token estimate, and a held probe cancelled after leaving the screen and coming back.
// Outside the test network namespace this file starts itself again inside it.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { makeHome, saveScreen, sleep, xdotool } from "./lib/harness.mjs";
import { inTestNamespace, runInTestNamespace } from "./lib/netns.mjs";
import { startWorld, launchInWorld, signIn, clearKeyring, select, until } from "./lib/world.mjs";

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
  const runButton = (app, name) => byLabel(app, "Run test — " + name);

  // scrolls the output panel into view for a screenshot
  const showOutput = (app) =>
    app.run((done) => {
      document.querySelector('[data-testid="lab-output"]')?.scrollIntoView({ block: "center" });
      requestAnimationFrame(() => done(true));
    });

  async function runAndWait(app, name) {
    await app.click(await runButton(app, name));
    return until(
      () => screenState(app),
      (s) => s.status !== null && !s.cancel,
      { what: `${name} to finish`, timeoutMs: 30000 },
    );
  }

  // answers the GTK save dialog with a full path typed into its name field
  async function saveAs(path) {
    let id = "";
    for (let i = 0; i < 80 && !id; i++) {
      id = xdotool("search", "--onlyvisible", "--name", "^Save$").out.split("\n")[0];
      if (!id) await sleep(100);
    }
    assert.ok(id, "the save dialog is on screen");
    await sleep(300);
    xdotool("windowfocus", "--sync", id);
    xdotool("key", "ctrl+a");
    xdotool("type", "--delay", "5", path);
    xdotool("key", "Return");
  }

  test("the lab: probe with a masked echo, export, estimate, a held probe cancelled after coming back", async () => {
    clearKeyring();
    lab.health["/health"] = { status: 404, body: "no health here" };
    lab.health["/"] = {
      status: 200,
      headers: { "x-varn-version": "kq3-test" },
      body: "ORVEK",
      echoAuthorization: true,
    };
    const app = await launchInWorld(world, { home: makeHome() });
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
}
