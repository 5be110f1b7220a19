// window.confirm and window.alert open the shell's own modal dialogs.
import { test } from "node:test";
import assert from "node:assert/strict";
import { launch, xdotool, sleep, until, windowOnScreen } from "./lib/harness.mjs";

// Answers the dialog that is on top with one key press.
async function answerDialog(key) {
  const ids = await until(
    () => xdotool("search", "--onlyvisible", "--name", "^Vuro Zerore$").out.split("\n").filter(Boolean),
    (found) => found.length >= 2,
    { what: "a dialog above the main window" },
  );
  xdotool("windowfocus", "--sync", ids[ids.length - 1]);
  xdotool("key", key);
}

test("confirm answers true for OK and false for Escape; alert returns after OK", async () => {
  const app = await launch();
  try {
    for (const [key, expected] of [
      ["Return", true],
      ["Escape", false],
    ]) {
      await app.run((done) => {
        window.__answer = undefined;
        setTimeout(() => (window.__answer = confirm("Proceed?")), 50);
        done(true);
      });
      await answerDialog(key);
      await app.waitFor(() => window.__answer !== undefined, 5000);
      assert.equal(await app.run((done) => done(window.__answer)), expected);
    }
    await app.run((done) => {
      window.__alerted = false;
      setTimeout(() => {
        alert("Saved");
        window.__alerted = true;
      }, 50);
      done(true);
    });
    await answerDialog("Return");
    await app.waitFor(() => window.__alerted === true, 5000);
  } finally {
    await app.quit();
  }
});

test("the save dialog answers the chosen path, and null when cancelled", async () => {
  const app = await launch();
  try {
    const dir = app.home.dir;
    for (const [key, expected] of [
      ["Return", `${dir}/report.csv`],
      ["Escape", null],
    ]) {
      await app.run((done, defaultPath) => {
        window.__saved = "pending";
        window.__VHX__
          .invoke("plugin:dialog|save", {
            options: { defaultPath, title: "Export", filters: [{ name: "CSV", extensions: ["csv"] }] },
          })
          .then(
            (p) => (window.__saved = p),
            (e) => (window.__saved = "error: " + e),
          );
        done(true);
      }, `${dir}/report.csv`);
      const id = await windowOnScreen("Export");
      await sleep(300);
      xdotool("windowfocus", "--sync", id);
      xdotool("key", key);
      await app.waitFor(() => window.__saved !== "pending", 5000);
      assert.equal(await app.run((done) => done(window.__saved)), expected);
    }
  } finally {
    await app.quit();
  }
});
