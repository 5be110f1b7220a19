// The program as a user starts it: the page from our own scheme under its security policy, the
// command bridge, the permission table, and website data that survives a restart.
import { test } from "node:test";
import assert from "node:assert/strict";
import { launch, makeHome } from "./lib/harness.mjs";

test("the main window loads the embedded front end from the application's origin", async () => {
  const app = await launch();
  try {
    await app.waitFor(() => document.querySelector("#root")?.childElementCount > 0);
    assert.match(await app.url(), /^vhx:\/\/localhost\//);
    const page = await app.run((done) => done({ title: document.title, label: window.__VHX__.label }));
    assert.deepEqual(page, { title: "Vuro Zerore", label: "main" });
  } finally {
    await app.quit();
  }
});

test("bridge answers: exact invalid-args text, unknown command, refused shell command", async () => {
  const app = await launch();
  try {
    assert.deepEqual(await app.invoke("fs_list_directory", { path: "/tmp", maxDepth: -1 }), {
      err: "invalid args `maxDepth` for command `fs_list_directory`: invalid value: integer `-1`, expected u32",
    });
    assert.deepEqual(await app.invoke("fs_move", {}), {
      err: "invalid args `src` for command `fs_move`: command fs_move missing required key src",
    });
    assert.deepEqual(await app.invoke("FS_MOVE", {}), { err: "Command FS_MOVE not found" });
    assert.deepEqual(await app.invoke("plugin:shell|execute", {}), {
      err: "Command plugin:shell|execute not allowed by ACL",
    });
    assert.deepEqual(await app.invoke("plugin:window|maximize", {}), {
      err: "Command plugin:window|maximize not allowed by ACL",
    });
    assert.deepEqual(await app.invoke("plugin:global-shortcut|register", { shortcut: "Alt+K" }), {
      err: "Command plugin:global-shortcut|register not allowed by ACL",
    });
    assert.deepEqual(await app.invoke("plugin:nosuch|thing", {}), { err: "Command plugin:nosuch|thing not found" });
    assert.deepEqual(await app.invoke("plugin:window|is_visible", {}), { ok: true });
    assert.deepEqual(await app.invoke("abort_chat_stream", { ignored: 1 }), { ok: null });
    assert.deepEqual(await app.invoke("update_tray_tooltip", { text: "Vuro Zerore\nSavings: $1.25" }), { ok: null });
  } finally {
    await app.quit();
  }
});

test("the security policy blocks an inline script that carries no hash", async () => {
  const app = await launch();
  try {
    await app.waitFor(() => document.readyState === "complete");
    const outcome = await app.run((done) => {
      let violated = null;
      document.addEventListener("securitypolicyviolation", (e) => (violated = e.violatedDirective), { once: true });
      const s = document.createElement("script");
      s.textContent = "window.__inlineRan = true";
      document.head.appendChild(s);
      setTimeout(() => done({ ran: window.__inlineRan === true, violated }), 200);
    });
    assert.equal(outcome.ran, false);
    assert.match(String(outcome.violated), /^script-src/);
  } finally {
    await app.quit();
  }
});

test("events travel between pages and local storage survives a restart", async () => {
  const home = makeHome();
  try {
    let app = await launch({ home });
    try {
      const echoed = await app.run(async (done) => {
        const got = [];
        const unlisten = await window.__VHX__.listen("e2e:ping", (e) => got.push(e.payload));
        await window.__VHX__.invoke("plugin:event|emit", { event: "e2e:ping", payload: { n: 1 } });
        await window.__VHX__.invoke("plugin:event|emit", { event: "e2e:ping", payload: { n: 2 } });
        setTimeout(async () => {
          await unlisten();
          done(got);
        }, 300);
      });
      assert.deepEqual(echoed, [{ n: 1 }, { n: 2 }]);
      await app.run((done) => {
        localStorage.setItem("e2e-survives", "yes");
        done(true);
      });
    } finally {
      await app.quit();
    }
    app = await launch({ home });
    try {
      await app.waitFor(() => document.readyState === "complete");
      assert.equal(await app.run((done) => done(localStorage.getItem("e2e-survives"))), "yes");
    } finally {
      await app.quit();
    }
  } finally {
    home.remove();
  }
});

test("arguments of the wrong type, odd messages and deep nesting are answered with errors, not a crash", async () => {
  const app = await launch();
  try {
    await app.waitFor(() => document.readyState !== "loading");
    assert.deepEqual(await app.invoke("plugin:dialog|message", { message: 5 }), {
      err: "invalid args `message` for command `message`: invalid type: integer `5`, expected a string",
    });
    assert.deepEqual(await app.invoke("plugin:window|set_size", { value: { width: "800", height: 600 } }), {
      err: 'invalid args `value` for command `set_size`: invalid type: string "800", expected f64',
    });
    // messages the bridge script would never build, posted straight to the page's transport
    const raw = await app.run(async (done) => {
      const post = (text) => window.__VHX_NATIVE__.post(text).then((reply) => JSON.parse(reply));
      const deep = "[".repeat(100000) + "]".repeat(100000);
      done({
        bytes: await post(JSON.stringify({ cmd: "plugin:event|emit", args: { event: "e" }, bytes: "yes" })),
        // a lone surrogate, not escaped (the bridge script's JSON text never holds one): text
        // that has no UTF-8 form
        surrogate: await post('{"cmd":"plugin:event|emit","args":{"event":"e"},"bytes":"a\ud800b"}'),
        payload: await post(`{"cmd":"plugin:event|emit","args":{"event":"e","payload":${deep}}}`),
        values: await post(
          `{"cmd":"plugin:sql|execute","args":{"db":"sqlite:vhx.db","query":"SELECT $1","values":${deep}}}`,
        ),
      });
    });
    assert.deepEqual(raw, {
      bytes: { err: 'malformed bridge message: `bytes`: invalid type: string "yes", expected a boolean' },
      surrogate: { err: "malformed bridge message" },
      payload: { err: "malformed bridge message: nested deeper than 512 levels" },
      values: { err: "malformed bridge message: nested deeper than 512 levels" },
    });
    // still alive and answering
    assert.deepEqual(await app.invoke("plugin:window|is_visible", {}), { ok: true });
  } finally {
    await app.quit();
  }
});
