// The web fonts never hold up the window: where the font host cannot be reached, or accepts
// connections and never answers (as behind many company firewalls), the page paints at once
// with the local fallback fonts. Runs inside the test network namespace (it starts itself again
// there), where the font host names are pointed at a listener that never answers.
import { spawnSync } from "node:child_process";
import { test } from "node:test";
import assert from "node:assert/strict";
import { fileURLToPath } from "node:url";
import { launch, scaled, until } from "./lib/harness.mjs";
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
    const deadline = new Promise((_, rej) =>
      setTimeout(() => rej(new Error(`no first paint within ${scaled(10000)} ms`)), scaled(10000)),
    );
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
        await until(() => hole.connections() > 0, Boolean, { timeoutMs: 5000, what: "a connection to the font host" });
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

  // The emoji of the toasts, answer panels and notices (👋 🧠 🔒 ⚠️) come from the desktop's
  // colour-emoji font: the system's choice for each of them is that font, and the page draws them
  // in colour, not as the monochrome boxes of a font without the glyph.
  test("emoji are drawn from the colour-emoji font", async () => {
    const EMOJI = ["👋", "🧠", "🔒", "⚠️"];
    const family = (pattern) => spawnSync("fc-match", ["-f", "%{family}", pattern], { encoding: "utf8" }).stdout;
    assert.equal(family("emoji"), "Noto Color Emoji", "the desktop's emoji font");
    // the pictographs no text font has (⚠ is also in the text fonts; its emoji form is asked for by U+FE0F)
    for (const e of ["👋", "🧠", "🔒"])
      assert.equal(
        family(`sans-serif:charset=${e.codePointAt(0).toString(16)}`),
        "Noto Color Emoji",
        `the font for ${e}`,
      );
    const app = await launch();
    try {
      await app.waitFor(painted);
      const drawn = await app.run((done, emoji) => {
        const family = getComputedStyle(document.body).fontFamily;
        done(
          emoji.map((e) => {
            const canvas = document.createElement("canvas");
            canvas.width = canvas.height = 64;
            const g = canvas.getContext("2d");
            g.fillStyle = "#000";
            g.font = `40px ${family}`;
            g.textBaseline = "top";
            g.fillText(e, 4, 4);
            const px = g.getImageData(0, 0, 64, 64).data;
            // a pixel is coloured when its channels differ clearly (black text and grey boxes have none)
            let coloured = 0;
            for (let i = 0; i < px.length; i += 4) {
              if (px[i + 3] > 128 && Math.max(px[i], px[i + 1], px[i + 2]) - Math.min(px[i], px[i + 1], px[i + 2]) > 60)
                coloured++;
            }
            return { emoji: e, coloured };
          }),
        );
      }, EMOJI);
      for (const d of drawn) assert.ok(d.coloured > 100, `${d.emoji} drawn without colour: ${JSON.stringify(drawn)}`);
    } finally {
      await app.quit();
    }
  });
}
