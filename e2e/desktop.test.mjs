// Desktop integration through the page: the credential store and the SQL bridge on real files.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, statSync } from "node:fs";
import { join } from "node:path";
import { launch } from "./lib/harness.mjs";

test("a page stores, reads and deletes a credential in the Secret Service", async () => {
  const app = await launch();
  try {
    const key = "E2E_TEST_TOKEN";
    assert.deepEqual(await app.invoke("get_credential", { key }), { ok: null });
    assert.deepEqual(await app.invoke("store_credential", { key, value: "s3cr3t-välue" }), { ok: null });
    assert.deepEqual(await app.invoke("get_credential", { key }), { ok: "s3cr3t-välue" });
    assert.deepEqual(await app.invoke("delete_credential", { key }), { ok: null });
    assert.deepEqual(await app.invoke("get_credential", { key }), { ok: null });
  } finally {
    await app.quit();
  }
});

test("a page opens the database through the SQL bridge, writes a table and reads it back", async () => {
  const app = await launch();
  try {
    const result = await app.run(async (done) => {
      const call = (cmd, args) => window.__VHX__.invoke(`plugin:sql|${cmd}`, args);
      try {
        const db = await call("load", { db: "sqlite:vhx.db" });
        await call("execute", {
          db,
          query: "CREATE TABLE IF NOT EXISTS e2e (id TEXT PRIMARY KEY, n INTEGER, flag INTEGER, meta TEXT)",
          values: [],
        });
        const w = await call("execute", {
          db,
          query: "INSERT INTO e2e (id, n, flag, meta) VALUES ($1, $2, $3, $4)",
          values: ["a", 42, true, { k: [1, 2] }],
        });
        const rows = await call("select", {
          db,
          query: "SELECT id, n, flag, meta FROM e2e WHERE id = $1",
          values: ["a"],
        });
        done({ w, rows });
      } catch (e) {
        done({ error: String(e) });
      }
    });
    assert.equal(result.error, undefined);
    assert.equal(result.w.rowsAffected, 1);
    // the column names once, then the rows' values
    assert.deepEqual(result.rows, [{ columns: ["id", "n", "flag", "meta"], rows: [["a", 42, 1, '{"k":[1,2]}']] }]);
    const file = join(app.env.XDG_DATA_HOME, "example.tolmar.vhx", "vhx.db");
    assert.ok(existsSync(file));
    assert.equal(statSync(file).mode & 0o777, 0o600);
  } finally {
    await app.quit();
  }
});
