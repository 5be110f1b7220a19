// The typed bridge module over the test bridge: SQL binding and typing as the native bridge does
// it, events between windows, dialogs, the opener and window operations.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  appWindow,
  commands,
  currentWindowLabel,
  dialog,
  emit,
  emitTo,
  errorText,
  invoke,
  listen,
  opener,
} from "@/lib/bridge";
import { createEventHub, createTestBridge, inWindow, installBridge, type TestBridge } from "./bridge";
import { loadDatabase, rawDb, tempDataDir } from "./helpers";

let data: ReturnType<typeof tempDataDir>;
let main: TestBridge;

beforeEach(() => {
  data = tempDataDir();
  main = createTestBridge({ dataDir: data.dir });
  installBridge(main);
});

afterEach(async () => {
  await main.close();
  installBridge(undefined);
  data.remove();
});

describe("SQL through the bridge", () => {
  it("binds $N by name, so placeholders out of order and repeated take their own values", async () => {
    const db = await loadDatabase("sqlite:vhx.db");
    const rows = await db.select("SELECT $2 AS second, $1 AS first, $2 || $1 AS both", ["a", "b"]);
    expect(rows).toEqual([{ second: "b", first: "a", both: "ba" }]);
  });

  it("stores values by their JSON kind and answers them typed by storage class", async () => {
    const db = await loadDatabase("sqlite:vhx.db");
    await db.execute("CREATE TABLE t (v)");
    const values = [true, false, 42, 0.5, "text", null, { a: 1 }, ["x", 2], undefined];
    for (const v of values) await db.execute("INSERT INTO t (v) VALUES ($1)", [v]);
    const rows = await db.select<{ v: unknown; kind: string }>("SELECT v, typeof(v) AS kind FROM t ORDER BY rowid");
    expect(rows).toEqual([
      { v: 1, kind: "integer" },
      { v: 0, kind: "integer" },
      { v: 42, kind: "integer" },
      { v: 0.5, kind: "real" },
      { v: "text", kind: "text" },
      { v: null, kind: "null" },
      { v: '{"a":1}', kind: "text" },
      { v: '["x",2]', kind: "text" },
      { v: null, kind: "null" },
    ]);
  });

  it("answers rowsAffected and lastInsertId, runs a PRAGMA to its end, and rejects with the SQLite text", async () => {
    const db = await loadDatabase("sqlite:vhx.db");
    expect(await db.execute("PRAGMA journal_mode = WAL")).toEqual({ rowsAffected: 0, lastInsertId: 0 });
    await db.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT UNIQUE)");
    expect(await db.execute("INSERT INTO t (v) VALUES ($1), ($2)", ["a", "b"])).toEqual({
      rowsAffected: 2,
      lastInsertId: 2,
    });
    expect(await db.execute("UPDATE t SET v = v || 'x'")).toMatchObject({ rowsAffected: 2 });
    const failure = await db.execute("INSERT INTO t (v) VALUES ('ax')").catch((e: unknown) => e);
    expect(failure).toBe("UNIQUE constraint failed: t.v");
    expect(await db.select("PRAGMA journal_mode")).toEqual([{ journal_mode: "wal" }]);
  });

  it("loads only the program's database", async () => {
    await expect(loadDatabase("sqlite:other.db")).rejects.toMatch(/sqlite:vhx\.db/);
  });

  it("runs every statement of a text in turn, binding the same values in each", async () => {
    const db = await loadDatabase("sqlite:vhx.db");
    const done = await db.execute(
      "CREATE TABLE t (v); INSERT INTO t VALUES ($1); INSERT INTO t VALUES ($2 || ';' || $1); -- done",
      ["a", "b"],
    );
    expect(done).toEqual({ rowsAffected: 2, lastInsertId: 2 });
    expect(await db.select("SELECT v FROM t ORDER BY rowid; SELECT COUNT(*) AS n FROM t")).toEqual([
      { v: "a" },
      { v: "b;a" },
      { n: 2 },
    ]);
    expect(await db.select("SELECT ? AS p, ? AS q", [10, 20])).toEqual([{ p: 10, q: 20 }]);
    expect(await db.select("SELECT ?1 AS a, ?2 AS b, :2 AS c, @1 AS d", ["x", "y", "spare"])).toEqual([
      { a: "x", b: "y", c: "y", d: "x" },
    ]);
  });

  it.each([
    ["INSERT INTO t (v) VALUES ($3)", [1, 2], "parameter $3 has no value: 2 values were given"],
    ["INSERT INTO t (v) VALUES (:name)", [1], "parameter :name is not numbered: values bind to $1, $2, ..."],
    ["SELEC 1", [], 'near "SELEC": syntax error'],
    ["SELECT * FROM nope", [], "no such table: nope"],
  ])("%s fails with the native text", async (query, values, error) => {
    const db = await loadDatabase("sqlite:vhx.db");
    await db.execute("CREATE TABLE t (v)");
    await expect(db.execute(query, values)).rejects.toBe(error);
  });

  it("the windows of the program share one connection; another connection works alongside in WAL", async () => {
    const quick = createTestBridge({ dataDir: data.dir, label: "quickchat", program: main.program });
    try {
      const a = await loadDatabase("sqlite:vhx.db");
      const b = await inWindow(quick, () => loadDatabase("sqlite:vhx.db"));
      expect(main.connection()).not.toBeNull();
      expect(quick.connection()).toBe(main.connection());
      await a.execute("PRAGMA journal_mode = WAL; PRAGMA busy_timeout = 10000; CREATE TABLE t (v)");
      await a.execute("BEGIN");
      await a.execute("INSERT INTO t VALUES (1)");
      // one connection: the other window sees the open transaction's row
      expect(await inWindow(quick, () => b.select("SELECT COUNT(*) AS n FROM t"))).toEqual([{ n: 1 }]);
      const other = rawDb(`${data.dir}/vhx.db`);
      expect(other.prepare("SELECT COUNT(*) AS n FROM t").get()).toEqual({ n: 0 });
      await a.execute("COMMIT");
      expect(other.prepare("SELECT COUNT(*) AS n FROM t").get()).toEqual({ n: 1 });
      other.prepare("INSERT INTO t VALUES (2)").run();
      expect(await b.select("SELECT COUNT(*) AS n FROM t")).toEqual([{ n: 2 }]);
      expect(other.pragma("journal_mode", { simple: true })).toBe("wal");
      other.close();
    } finally {
      await quick.close();
    }
  });

  it("close ends the connection for every window; a later load opens the file again", async () => {
    const db = await loadDatabase("sqlite:vhx.db");
    await db.execute("CREATE TABLE k (v); INSERT INTO k VALUES ('kept')");
    expect(await db.close()).toBe(true);
    await expect(db.select("SELECT 1")).rejects.toBe("database sqlite:vhx.db not loaded");
    const again = await loadDatabase("sqlite:vhx.db");
    expect(await again.select("SELECT v FROM k")).toEqual([{ v: "kept" }]);
  });
});

describe("events", () => {
  it("emit reaches every window, emit_to only the target, with the payload as JSON", async () => {
    const quick = createTestBridge({ dataDir: data.dir, label: "quickchat", program: main.program });
    const got: string[] = [];
    await listen<{ convId: string }>("quickchat:open-in-main", (e) => got.push(`main:${e.payload.convId}`));
    await inWindow(quick, () =>
      listen<{ convId: string }>("quickchat:open-in-main", (e) => got.push(`quick:${e.payload.convId}`)),
    );
    await inWindow(quick, () => emitTo("main", "quickchat:open-in-main", { convId: "c1" }));
    await emit("quickchat:open-in-main", { convId: "c2" });
    await new Promise((r) => setTimeout(r, 0));
    expect(got.sort()).toEqual(["main:c1", "main:c2", "quick:c2"]);
    await quick.close();
  });

  it("an unlistened handler hears nothing more", async () => {
    const got: unknown[] = [];
    const unlisten = await listen("oidc-callback", (e) => got.push(e.payload));
    main.events.emitNative("oidc-callback", "tolmar-vhx://oauth/callback?code=1");
    await new Promise((r) => setTimeout(r, 0));
    await unlisten();
    main.events.emitNative("oidc-callback", "tolmar-vhx://oauth/callback?code=2");
    await new Promise((r) => setTimeout(r, 0));
    expect(got).toEqual(["tolmar-vhx://oauth/callback?code=1"]);
  });
});

describe("commands, dialogs, opener and windows", () => {
  it("sends each facility's arguments under the shell's names", async () => {
    await dialog.open({ multiple: true, filters: [{ name: "Text", extensions: ["txt", "md"] }] });
    await dialog.save({ defaultPath: "/tmp/r.csv", title: "Export" });
    await dialog.confirm("Delete?", { title: "Confirm", kind: "warning" });
    await opener.openUrl("https://tolmar.example/x");
    await appWindow.toggleMaximize();
    await appWindow.hide("main");
    await commands.writeBinaryFile("/tmp/x.bin", new Uint8Array([1, 2, 255])).catch(() => undefined);
    expect(main.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["plugin:dialog|open", { options: { multiple: true, filters: [{ name: "Text", extensions: ["txt", "md"] }] } }],
      ["plugin:dialog|save", { options: { defaultPath: "/tmp/r.csv", title: "Export" } }],
      ["plugin:dialog|confirm", { message: "Delete?", title: "Confirm", kind: "warning" }],
      ["plugin:shell|open", { path: "https://tolmar.example/x" }],
      ["plugin:window|toggle_maximize", {}],
      ["plugin:window|hide", { label: "main" }],
      ["write_binary_file", { path: "/tmp/x.bin", contents: [1, 2, 255] }],
    ]);
    expect(main.windowState).toMatchObject({ maximized: true, visible: false });
    expect(await appWindow.isMaximized()).toBe(true);
  });

  it("answers http_request from the script, with its failures as error texts", async () => {
    const seen: unknown[] = [];
    const scripted = createTestBridge({
      dataDir: data.dir,
      http: (req) => {
        seen.push(req);
        if (req.url.includes("down")) throw "error sending request for url (https://tolmar.example/down)";
        return { status: 200, body: '{"ok":true}', headers: { "content-type": "application/json" } };
      },
    });
    installBridge(scripted);
    const req = {
      url: "https://tolmar.example/api/me",
      method: "GET",
      headers: { Authorization: "Bearer t" },
      body: undefined,
    };
    expect(await commands.httpRequest(req)).toEqual({
      status: 200,
      body: '{"ok":true}',
      headers: { "content-type": "application/json" },
    });
    expect(seen).toEqual([
      { url: "https://tolmar.example/api/me", method: "GET", headers: { Authorization: "Bearer t" } },
    ]);
    await expect(commands.httpRequest({ ...req, url: "https://tolmar.example/down" })).rejects.toBe(
      "error sending request for url (https://tolmar.example/down)",
    );
    installBridge(main);
    await expect(commands.httpRequest(req)).rejects.toBe("no scripted answer for http_request");
    await scripted.close();
  });

  it("passes the native error text through unchanged", async () => {
    const e = await commands.getCredential(undefined as unknown as string).catch((x: unknown) => x);
    expect(e).toBe("invalid args `key` for command `get_credential`: command get_credential missing required key key");
    expect(errorText(e)).toBe(e);
    await expect(opener.openUrl("file:///etc/passwd")).rejects.toMatch(/^Not allowed to open/);
  });

  it("without the native side every call rejects and the label is main", async () => {
    installBridge(undefined);
    expect(currentWindowLabel()).toBe("main");
    await expect(invoke("get_credential", { key: "X" })).rejects.toBe("native bridge unavailable");
    await expect(listen("x", () => undefined)).rejects.toBe("native bridge unavailable");
  });

  it("looks the bridge up at call time", async () => {
    const other = createTestBridge({ dataDir: data.dir, label: "quickchat", events: createEventHub() });
    installBridge(other);
    expect(currentWindowLabel()).toBe("quickchat");
    await commands.getCredential("A");
    expect(other.calls).toHaveLength(1);
    expect(main.calls).toHaveLength(0);
  });
});
