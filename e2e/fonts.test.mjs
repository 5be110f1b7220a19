// The web fonts never hold up the window: where the font host cannot be reached, or accepts
// connections and never answers (as behind many company firewalls), the page paints at once
// with the local fallback fonts. Runs inside the test network namespace (it starts itself again
// there), where the font host names are pointed at a listener that never answers.
import { test } from "node:test";
import assert from "node:assert/strict";
import { fileURLToPath } from "node:url";
import { launch } from "./lib/harness.mjs";
import { inTestNamespace, runInTestNamespace, blackHoleFontHosts } from "./lib/netns.mjs";

// The page has painted and its start-up content is on screen.
const painted = () =>
  performance.getEntriesByType("paint").length > 0 && document.querySelector("#root")?.innerText.trim().length > 0;

if (!(await inTestNamespace())) {
  test("web fonts end to end (inside the test network namespace)", async () => {
    const { code, output } = await runInTestNamespace([
      "--test",
      "--test-concurrency=1",
      fileURLToPath(import.meta.url),
    ]);
    assert.equal(code, 0, output);
  });
} else {
  // Start, first paint and visible content within the normal wait of a test, or not at all.
  const launchAndPaint = async () => {
    let app;
    const started = (async () => {
      app = await launch();
      await app.waitFor(painted, 5000);
    })();
    const deadline = new Promise((_, rej) => setTimeout(() => rej(new Error("no first paint within 10 s")), 10000));
    try {
      await Promise.race([started, deadline]);
      return app;
    } catch (e) {
      started.finally(() => app?.quit()).catch(() => {});
      throw e;
    }
  };

  test("with the font host black-holed the page paints its content within the normal load", async () => {
    const hole = await blackHoleFontHosts();
    try {
      const app = await launchAndPaint();
      try {
        // the page did ask the font host, which holds the connection and never answers
        await app.waitFor(() => document.querySelector("link[data-vhx-web-fonts]") !== null);
        for (let i = 0; i < 50 && hole.connections() === 0; i++) await new Promise((r) => setTimeout(r, 100));
        assert.ok(hole.connections() > 0, "no connection reached the font host");
      } finally {
        await app.quit();
      }
    } finally {
      await hole.close();
    }
  });

  test("with no font host at all the page paints its content within the normal load", async () => {
    const app = await launchAndPaint();
    await app.quit();
  });
}
