// Start-up as a user meets it: one instance, deep links handed to the page, Alt+L quick chat,
// and links leaving the program through the checked opener.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync, readFileSync, existsSync, chmodSync } from "node:fs";
import { join } from "node:path";
import { spawnSync } from "node:child_process";
import { launch, makeHome, runProgram, xdotool, sleep, until } from "./lib/harness.mjs";

const collectEvents = (name) => `async (done) => {
  window.__got = window.__got || [];
  await window.__VHX__.listen(${JSON.stringify(name)}, (e) => window.__got.push(e.payload));
  done(true);
}`;

test("a second start hands its deep links to the first instance, in order, and exits 0", async () => {
  const app = await launch();
  try {
    await app.run(collectEvents("oidc-callback"));
    const second = await runProgram(
      ["tolmar-vhx://oauth/callback?code=1", "not-a-link", "TOLMAR-VHX://x", "tolmar-vhx://oauth/callback?code=2"],
      app.env,
    );
    assert.equal(second.code, 0, second.stderr);
    await app.waitFor(() => (window.__got || []).length >= 2);
    await sleep(200);
    assert.deepEqual(await app.run((done) => done(window.__got)), [
      "tolmar-vhx://oauth/callback?code=1",
      "tolmar-vhx://oauth/callback?code=2",
    ]);
  } finally {
    await app.quit();
  }
});

test("the root's start-up begins while the page's own script runs, before the document has loaded", async () => {
  const app = await launch();
  try {
    const at = await until(
      () =>
        app.run((done) => {
          const nav = performance.getEntriesByType("navigation")[0];
          const startup = performance.getEntriesByName("vhx:startup")[0];
          done(
            nav?.domContentLoadedEventStart > 0 && startup ? { startup: startup.startTime, nav: nav.toJSON() } : null,
          );
        }),
      Boolean,
      { what: "the root's first effect and the document's load" },
    );
    // the first render and its effects run inside the module, not in a task after it
    assert.ok(at.startup <= at.nav.domContentLoadedEventStart, JSON.stringify(at));
  } finally {
    await app.quit();
  }
});

test("the first start forwards its first deep link about two seconds after start", async () => {
  const app = await launch({ args: ["tolmar-vhx://oauth/callback?code=first", "tolmar-vhx://second"] });
  try {
    await app.run(collectEvents("oidc-callback"));
    await app.waitFor(() => (window.__got || []).length >= 1, 8000);
    await sleep(500);
    assert.deepEqual(await app.run((done) => done(window.__got)), ["tolmar-vhx://oauth/callback?code=first"]);
  } finally {
    await app.quit();
  }
});

test("Alt+L creates, hides and shows quick chat; closing main keeps the program running", async () => {
  const app = await launch();
  const quickVisible = () => app.invoke("plugin:window|is_visible", { label: "quickchat" });
  try {
    assert.deepEqual(await quickVisible(), { err: "window not found" });
    const expectations = [true, false, true];
    for (const visible of expectations) {
      assert.equal(xdotool("key", "alt+l").code, 0);
      const state = await until(quickVisible, (s) => s.ok === visible, {
        timeoutMs: 5000,
        what: `the quick chat ${visible ? "shown" : "hidden"}`,
      }).catch(() => quickVisible());
      assert.deepEqual(state, { ok: visible });
    }
    // holding the keys repeats the press: still one toggle
    xdotool("keydown", "alt+l");
    await sleep(1500);
    xdotool("keyup", "alt+l");
    await sleep(500);
    assert.deepEqual(await quickVisible(), { ok: false });
    assert.equal(xdotool("key", "alt+l").code, 0);
    await until(quickVisible, (s) => s.ok === true, { timeoutMs: 5000, what: "the quick chat shown again" }).catch(
      () => undefined,
    );
    assert.deepEqual(await quickVisible(), { ok: true });
    const found = xdotool("search", "--name", "^QuickChat$");
    assert.equal(found.code, 0, "the quick-chat window is on the display");
    const pid = Number(xdotool("getwindowpid", found.out.split("\n")[0]).out);
    assert.ok(pid > 0);
    // closing main while quick chat exists must not end the program
    await app.invoke("plugin:window|close", {}).catch(() => {});
    await sleep(1500);
    assert.equal(spawnSync("kill", ["-0", String(pid)]).status, 0, "program still running");
    assert.equal(xdotool("search", "--name", "^QuickChat$").code, 0);
    spawnSync("kill", [String(pid)]);
  } finally {
    await app.quit();
  }
});

test("links leave through the opener: http(s) and mailto only, never a navigation of the page", async () => {
  const home = makeHome();
  const bin = join(home.dir, "bin");
  mkdirSync(bin);
  const record = join(home.dir, "opened.txt");
  writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$@" >> "${record}"\n`);
  chmodSync(join(bin, "xdg-open"), 0o755);
  const app = await launch({ home, env: { PATH: `${bin}:${process.env.PATH}` } });
  try {
    assert.deepEqual(await app.invoke("plugin:shell|open", { path: "https://tolmar.example/account?x=1" }), {
      ok: null,
    });
    assert.deepEqual(await app.invoke("plugin:shell|open", { path: "mailto:support@tolmar.example" }), { ok: null });
    const refused = await app.invoke("plugin:shell|open", { path: "file:///etc/passwd" });
    assert.ok(refused.err, "a file URL is refused");
    await app.run((done) => {
      window.open("https://tolmar.example/from-window-open");
      location.href = "https://elsewhere.example/";
      setTimeout(() => done(true), 300);
    });
    await sleep(700);
    assert.match(await app.url(), /^vhx:\/\/localhost\//);
    assert.ok(existsSync(record));
    assert.deepEqual(readFileSync(record, "utf8").trim().split("\n"), [
      "https://tolmar.example/account?x=1",
      "mailto:support@tolmar.example",
      "https://tolmar.example/from-window-open",
    ]);
  } finally {
    await app.quit();
    home.remove();
  }
});

test("when another program holds Alt+L the program does not start (exit status 101)", async () => {
  const app = await launch();
  const other = makeHome();
  try {
    await app.waitFor(() => document.readyState === "complete");
    // a separate user session on the same display: not the same instance, but the same key grab
    const second = await runProgram([], other.env);
    assert.equal(second.code, 101);
    assert.match(second.stderr, /^Failed to setup app: error encountered during setup hook: .*Alt\+L/m);
  } finally {
    await app.quit();
    other.remove();
  }
});

test("the program runs in the process that was started, under its own name", async () => {
  const app = await launch();
  try {
    await app.run((done) => done(document.readyState));
    assert.equal(readFileSync(`/proc/${app.pid()}/comm`, "utf8"), "vhx\n", "the process keeps its name");
  } finally {
    await app.quit();
  }
});
