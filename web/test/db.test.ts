// The database open: schema, indexes, seed, migrations of older databases, retention, the seeders
// inside the open, failures and two windows opening at once.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBridge } from "./bridge";
import { captureConsole, openMainWindow, openWindow, rawDb, tempDataDir, type TestWindow } from "./helpers";
import { createLegacyDatabase, legacyColumns } from "./legacySchema";

const seeding = vi.hoisted(() => ({
  seeders: [] as (() => Promise<void>)[],
}));
// the test's own seeders, whatever the start-up wiring hands over
vi.mock("@/lib/dbSeeders", async (importOriginal) => ({
  ...(await importOriginal<typeof import("@/lib/dbSeeders")>()),
  dbSeeders: () => seeding.seeders,
  setDbSeeders: () => undefined,
}));

let data: ReturnType<typeof tempDataDir>;
let windows: TestWindow[];

beforeEach(() => {
  data = tempDataDir();
  windows = [];
  seeding.seeders = [];
});

afterEach(async () => {
  for (const w of windows) await w.bridge.close();
  installBridge(undefined);
  data.remove();
});

async function mainWindow(): Promise<TestWindow> {
  const w = await openMainWindow({ dataDir: data.dir });
  windows.push(w);
  return w;
}

/** Tables, columns and indexes of a database that the open made new, for comparison. */
async function newDatabaseSchema() {
  const fresh = tempDataDir();
  const w = await openWindow({ dataDir: fresh.dir, label: "main" });
  try {
    await w.run(() => w.db.getDb());
    return schemaOf(fresh.dbPath);
  } finally {
    await w.bridge.close();
    fresh.remove();
  }
}

const sortedColumns = (columns: Record<string, string[]>) =>
  Object.fromEntries(Object.entries(columns).map(([t, c]) => [t, [...c].sort()]));

function schemaOf(path: string) {
  const db = rawDb(path);
  try {
    const objects = db
      .prepare("SELECT type, name, tbl_name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name")
      .all() as { type: string; name: string; tbl_name: string }[];
    const tables = objects.filter((o) => o.type === "table").map((o) => o.name);
    const columns = Object.fromEntries(
      tables.map((t) => [t, (db.pragma(`table_info(${t})`) as { name: string }[]).map((c) => c.name)]),
    );
    const indexes = Object.fromEntries(objects.filter((o) => o.type === "index").map((o) => [o.name, o.tbl_name]));
    const settings = Object.fromEntries(
      (db.prepare("SELECT key, value FROM settings").all() as { key: string; value: string }[]).map((r) => [
        r.key,
        r.value,
      ]),
    );
    return { tables, columns, indexes, settings, journal: db.pragma("journal_mode", { simple: true }) };
  } finally {
    db.close();
  }
}

describe("a new database", () => {
  it("is open with the connection settings and the seed, without a warning", async () => {
    const log = captureConsole();
    const w = await mainWindow();
    const db = await w.db.getDb();
    log.restore();
    const s = schemaOf(data.dbPath);
    expect(s.settings).toEqual({
      USER_ID: "",
      USER_EMAIL: "",
      AGENT_ID: "",
      VARN_ENDPOINT: "https://api.orvek.example",
      KQ1_AUTH_URL: "https://tolmar.example/api/auth",
      theme: "dark",
      language: "en",
      DB_VERSION: "1.11.0",
    });
    expect(s.journal).toBe("wal");
    expect(await db.select("PRAGMA foreign_keys")).toEqual([{ foreign_keys: 1 }]);
    expect(await db.select("PRAGMA busy_timeout")).toEqual([{ timeout: 10000 }]);
    expect(log.lines).toEqual([]);
  });

  it("stores and answers a row of every table the repository writes", async () => {
    const w = await mainWindow();
    const repo = w.persistence;
    await repo.saveSetting("USER_ID", "u1");
    const conversation = {
      id: "c1",
      title: "T",
      createdAt: "2025-01-01T00:00:00.000Z",
      updatedAt: "2025-01-01T00:00:00.000Z",
      autoTitled: false,
    };
    await repo.saveConversation(conversation);
    const message = {
      id: "m1",
      convId: "c1",
      role: "assistant" as const,
      content: "answer",
      ts: "2025-01-01T00:00:01.000Z",
      tokensSaved: 5,
      recallCount: 1,
      recallSources: [{ snippet: "earlier" }],
      qrvData: { confidence: 80 },
      mode: "passive" as const,
      firstTurn: true,
      tier: "pro",
      requestId: "r1",
      balanceAfter: 2.5,
    };
    await repo.saveMessage(message);
    await repo.saveKnowledgeDoc({ id: "k1", filename: "a.txt", content: "doc", pinned: true, createdAt: "x" });
    await repo.saveLabResult({ id: "l1", testType: "latency", runAt: "x", resultJson: "{}" });
    const ts = new Date().toISOString();
    await repo.saveAnalyticsEvent({
      id: "e1",
      eventType: "chat",
      tokensSaved: 3,
      costSaved: 0.1,
      compressionRatio: 0.5,
      model: "m",
      ts,
    });
    await repo.saveModels([
      {
        id: "gpt",
        name: "GPT",
        provider: "openai",
        providerKey: "openai",
        inputPricePer1k: 1,
        outputPricePer1k: 2,
        available: true,
      },
    ]);

    expect(await repo.loadConversations()).toEqual([conversation]);
    expect(await repo.loadMessages("c1")).toEqual([expect.objectContaining(message)]);
    expect(await repo.loadKnowledgeDocs()).toMatchObject([{ id: "k1", content: "doc", pinned: 1 }]);
    expect(await repo.loadLabResults()).toMatchObject([{ id: "l1", test_type: "latency" }]);
    expect(await repo.getAnalyticsEvents()).toMatchObject([{ event_type: "chat", tokens_saved: 3, ts }]);
    expect(await repo.loadModels()).toMatchObject([{ id: "gpt", available: 1 }]);
  });

  it("has an index for each of the queries that read a user's rows in order, used by them", async () => {
    const w = await mainWindow();
    const repo = w.persistence;
    await repo.saveSetting("USER_ID", "u1");
    const sent = () => w.bridge.calls.filter((c) => c.cmd === "plugin:sql|select").at(-1)?.args;
    const queries: [string, { query: string; values: unknown[] }][] = [];
    const record = async (index: string, read: () => Promise<unknown>) => {
      await read();
      queries.push([index, sent() as { query: string; values: unknown[] }]);
    };
    await record("idx_conversations_user_updated", () => repo.loadConversations());
    await record("idx_messages_conv_ts", () => repo.loadMessages("c1"));
    await record("idx_messages_user_role_ts", () => repo.loadTotalTokensUsed());
    await record("idx_analytics_user_ts", () => repo.getAnalyticsEvents(7));
    // the reads that the outbox worker and the audit log make
    queries.push([
      "idx_outbox_due",
      {
        query: "SELECT id FROM outbox WHERE next_retry_at <= $1 AND attempts < 6 ORDER BY next_retry_at",
        values: ["x"],
      },
    ]);
    queries.push([
      "idx_audit_log_user_ts",
      { query: "SELECT id FROM audit_log WHERE user_id = $1 ORDER BY ts DESC LIMIT 50", values: ["u1"] },
    ]);

    const raw = rawDb(data.dbPath);
    try {
      for (const [index, { query, values }] of queries) {
        const bound = Object.fromEntries(values.map((v, i) => [String(i + 1), v]));
        const plan = raw
          .prepare(`EXPLAIN QUERY PLAN ${query.replace(/\$(\d+)/g, "@p$1")}`)
          .all(Object.fromEntries(Object.entries(bound).map(([k, v]) => [`p${k}`, v]))) as { detail: string }[];
        expect(plan.map((p) => p.detail).join("; "), query).toMatch(new RegExp(`USING (COVERING )?INDEX ${index}\\b`));
      }
    } finally {
      raw.close();
    }
  });

  it("runs the open sequence once per window; later calls answer the same handle", async () => {
    const w = await mainWindow();
    const [a, b] = await Promise.all([w.db.getDb(), w.db.getDb()]);
    const statements = w.bridge.calls.length;
    const c = await w.db.getDb();
    expect(a).toBe(b);
    expect(c).toBe(a);
    expect(w.bridge.calls.length).toBe(statements);
    expect(w.bridge.calls.filter((x) => x.cmd === "plugin:sql|load")).toHaveLength(1);
  });

  it("sends its statements with the load, before the load has answered", async () => {
    const w = await mainWindow();
    const seen: string[] = [];
    const invoke = w.bridge.invoke.bind(w.bridge);
    w.bridge.invoke = async (cmd, args) => {
      seen.push(cmd);
      const answer = await invoke(cmd, args);
      if (cmd === "plugin:sql|load") seen.push("load answered");
      return answer;
    };
    await w.db.getDb();
    expect(seen.slice(0, 3)).toEqual(["plugin:sql|load", "plugin:sql|select", "load answered"]);
  });

  it("a second open of an up-to-date database runs no migration and keeps the endpoint rows", async () => {
    const first = await mainWindow();
    await first.db.getDb();
    const db = rawDb(data.dbPath);
    db.prepare("UPDATE settings SET value = 'https://gw.example' WHERE key = 'VARN_ENDPOINT'").run();
    db.close();
    const again = await mainWindow();
    await again.db.getDb();
    const alters = again.bridge.calls.filter((c) => String(c.args.query ?? "").startsWith("ALTER"));
    expect(alters).toEqual([]);
    expect(schemaOf(data.dbPath).settings.VARN_ENDPOINT).toBe("https://gw.example");
  });
});

describe("a part that fails when sent whole", () => {
  it("runs again statement by statement: the failing index is warned about, the rest is done", async () => {
    const db = rawDb(data.dbPath);
    db.exec("CREATE TABLE outbox (id TEXT PRIMARY KEY)"); // without the column idx_outbox_due needs
    db.close();
    const log = captureConsole();
    try {
      const w = await mainWindow();
      await w.db.getDb();
      expect(log.lines.filter((l) => l.startsWith("[db]"))).toEqual([
        "[db] index creation failed: CREATE INDEX IF NOT EXISTS idx_outbox_due ON outbox (next_retry_at, attempts) no such column: next_retry_at",
        "[db] retention pruning failed (non-critical): no such column: attempts",
      ]);
    } finally {
      log.restore();
    }
    const schema = schemaOf(data.dbPath);
    expect(schema.settings.DB_VERSION).toBe("1.11.0");
    expect(schema.settings.theme).toBe("dark");
    expect(schema.journal).toBe("wal");
    const { idx_outbox_due: _, ...others } = (await newDatabaseSchema()).indexes;
    expect(schema.indexes).toEqual(others);
  });
});

describe("older databases", () => {
  type Case = {
    version: string;
    userId: string;
    expectOwner: string | null;
    omit?: string[];
    stillMissing?: string[];
  };
  const cases: Case[] = [
    { version: "0", userId: "", expectOwner: null },
    { version: "1.4.0", userId: "u-1", expectOwner: "u-1" },
    { version: "1.4.0", userId: "", expectOwner: null },
    { version: "1.8.0", userId: "u-2", expectOwner: null },
    // the gate: steps at or below the stored version do not run
    { version: "1.9.0", userId: "u-3", expectOwner: null, omit: ["messages.tier"], stillMissing: ["messages.tier"] },
    { version: "1.10", userId: "u-4", expectOwner: null },
    { version: "not-a-version", userId: "u-5", expectOwner: "u-5" },
  ];

  it.each(cases)("$version (USER_ID '$userId') reaches 1.11.0 with its rows intact", async (c) => {
    const legacyVersion = c.version === "not-a-version" ? "0" : c.version;
    createLegacyDatabase(
      data.dbPath,
      legacyVersion,
      {
        USER_ID: c.userId,
        VARN_ENDPOINT: "https://old-gateway.example",
        VARN_API_KEY: "sk-secret",
        PROVIDER_API_KEY: "x",
        PROVIDER_API_KEY_ANTHROPIC: "x",
        PROVIDER_API_KEY_OPENAI: "x",
        PROVIDER_API_KEY_MISTRAL: "x",
        AUTH_TOKEN: "x",
        REFRESH_TOKEN: "x",
        AGENT_ID: "agent-7",
      },
      c.omit,
    );
    const raw = rawDb(data.dbPath);
    if (c.version === "not-a-version") raw.prepare("INSERT INTO settings VALUES ('DB_VERSION', 'not-a-version')").run();
    const hasOwner = legacyColumns("conversations", legacyVersion).includes("user_id");
    raw
      .prepare(
        `INSERT INTO conversations (id, title, created_at, updated_at${hasOwner ? ", user_id" : ""}) VALUES (?, ?, ?, ?${hasOwner ? ", ?" : ""})`,
      )
      .run(...["c1", "Old chat", "2023-01-01T00:00:00.000Z", "2023-01-02T00:00:00.000Z", ...(hasOwner ? [null] : [])]);
    raw
      .prepare("INSERT INTO messages (id, conv_id, role, content, tokens_saved, ts) VALUES (?, ?, ?, ?, ?, ?)")
      .run("m1", "c1", "user", "Hello from before", 7, "2023-01-01T00:00:01.000Z");
    raw
      .prepare("INSERT INTO knowledge_docs (id, filename, content, created_at) VALUES ('k1', 'a.txt', 'doc', 'x')")
      .run();
    raw.close();

    const w = await mainWindow();
    await w.db.getDb();

    // the same tables, columns and indexes as a new database
    const s = schemaOf(data.dbPath);
    const fresh = await newDatabaseSchema();
    const missing = (c.stillMissing ?? []).map((m) => m.split("."));
    const expected = Object.fromEntries(
      Object.entries(fresh.columns).map(([t, cols]) => [
        t,
        cols.filter((col) => !missing.some(([mt, mc]) => mt === t && mc === col)),
      ]),
    );
    expect(sortedColumns(s.columns)).toEqual(sortedColumns(expected));
    expect(s.indexes).toEqual(fresh.indexes);
    expect(s.settings.DB_VERSION).toBe("1.11.0");
    expect(s.settings.VARN_ENDPOINT).toBe("https://api.orvek.example");
    expect(s.settings.KQ1_AUTH_URL).toBe("https://tolmar.example/api/auth");
    expect(s.settings.AGENT_ID).toBe("agent-7");
    for (const secret of [
      "VARN_API_KEY",
      "PROVIDER_API_KEY",
      "PROVIDER_API_KEY_ANTHROPIC",
      "PROVIDER_API_KEY_OPENAI",
      "PROVIDER_API_KEY_MISTRAL",
      "AUTH_TOKEN",
      "REFRESH_TOKEN",
    ])
      expect(s.settings[secret], secret).toBeUndefined();

    const check = rawDb(data.dbPath);
    const conv = check.prepare("SELECT * FROM conversations").get() as Record<string, unknown>;
    const msg = check.prepare("SELECT * FROM messages").get() as Record<string, unknown>;
    const doc = check.prepare("SELECT * FROM knowledge_docs").get() as Record<string, unknown>;
    check.close();
    expect(conv).toMatchObject({ id: "c1", title: "Old chat", auto_titled: 1, user_id: c.expectOwner });
    expect(msg).toMatchObject({ id: "m1", content: "Hello from before", tokens_saved: 7, user_id: c.expectOwner });
    expect(doc).toMatchObject({ id: "k1", content: "doc", user_id: c.expectOwner });
  });

  it("compares versions part by part as numbers", async () => {
    const { compareVersions } = await import("@/lib/db");
    const table: [string, string, number][] = [
      ["1.10.0", "1.9.0", 1],
      ["1.2", "1.2.0", 0],
      ["1.10", "1.11.0", -1],
      ["abc", "0", 0],
      ["1.x.5", "1.0.5", 0],
      ["2", "1.99.99", 1],
    ];
    for (const [a, b, want] of table) expect(compareVersions(a, b), `${a} vs ${b}`).toBe(want);
  });
});

describe("secrets in the settings table", () => {
  it("every open removes them, also from a database that is up to date", async () => {
    await (await mainWindow()).db.getDb();
    const raw = rawDb(data.dbPath);
    const put = raw.prepare("INSERT OR REPLACE INTO settings (key, value) VALUES (?, 'in the clear')");
    const secrets = [
      "ID_TOKEN",
      "CREDENTIAL_ENC_KEY",
      "SQLITE_DB_KEY",
      "AUTH_TOKEN",
      "VARN_API_KEY",
      "PROVIDER_API_KEY",
      "PROVIDER_API_KEY_GOOGLE",
    ];
    for (const key of [...secrets, "PROVIDER_API_KEY_", "AGENT_ID", "id_token"]) put.run(key);
    raw.close();

    const again = await mainWindow();
    await again.db.getDb();
    const s = schemaOf(data.dbPath).settings;
    for (const key of secrets) expect(s[key], key).toBeUndefined();
    expect(s).toMatchObject({ PROVIDER_API_KEY_: "in the clear", AGENT_ID: "in the clear", id_token: "in the clear" });
    expect(s.DB_VERSION).toBe("1.11.0");
  });
});

describe("retention", () => {
  it("prunes audit rows past two years and given-up outbox rows past a week, exactly at the limit", async () => {
    await (await mainWindow()).db.getDb();
    const raw = rawDb(data.dbPath);
    const iso = (mod: string) =>
      raw.prepare(`SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now', ${mod}) AS t`).get() as { t: string };
    const audit = raw.prepare("INSERT INTO audit_log (id, user_id, category, action, ts) VALUES (?, 'u', 'c', 'a', ?)");
    audit.run("just-past", iso("'-2 years', '-1 second'").t);
    audit.run("just-inside", iso("'-2 years', '+1 minute'").t);
    audit.run("recent", iso("'-1 day'").t);
    const outbox = raw.prepare(
      "INSERT INTO outbox (id, endpoint, method, created_at, attempts, next_retry_at, kind) VALUES (?, '/x', 'PUT', 'x', ?, ?, 'k')",
    );
    outbox.run("given-up-8-days", 6, iso("'-8 days'").t);
    outbox.run("given-up-week-less-minute", 6, iso("'-7 days', '+1 minute'").t);
    outbox.run("five-attempts-8-days", 5, iso("'-8 days'").t);
    outbox.run("given-up-just-past", 7, iso("'-7 days', '-1 second'").t);
    raw.close();

    await (await mainWindow()).db.getDb();
    const check = rawDb(data.dbPath);
    const ids = (t: string) =>
      (check.prepare(`SELECT id FROM ${t} ORDER BY id`).all() as { id: string }[]).map((r) => r.id);
    expect(ids("audit_log")).toEqual(["just-inside", "recent"]);
    expect(ids("outbox")).toEqual(["five-attempts-8-days", "given-up-week-less-minute"]);
    check.close();
  });
});

describe("the seeders inside the open", () => {
  it("receive the handle at once, while other callers wait until they are done", async () => {
    const order: string[] = [];
    seeding.seeders = [
      async () => {
        const { getDb } = await import("@/lib/db");
        const db = await getDb();
        await db.execute(
          "INSERT OR REPLACE INTO help_faq (id, lang, question, answer) VALUES ('faq-en-1', 'en', 'q', 'a')",
        );
        order.push("help");
      },
      async () => {
        const { getDb } = await import("@/lib/db");
        const db = await getDb();
        await db.execute(
          `INSERT OR REPLACE INTO lab_test_definitions (id, category, runner, name_en, name_nb, summary_en, summary_nb, details_en, details_nb)
           VALUES ('t1', 'c', 'builtin', 'n', 'n', 's', 's', 'd', 'd')`,
        );
        order.push("lab");
      },
    ];
    const w = await mainWindow();
    const first = w.db.getDb();
    const waiting = w.db.getDb().then(async (db) => {
      order.push("caller");
      return db.select(
        "SELECT (SELECT COUNT(*) FROM help_faq) AS faq, (SELECT COUNT(*) FROM lab_test_definitions) AS lab",
      );
    });
    expect(await waiting).toEqual([{ faq: 1, lab: 1 }]);
    await first;
    expect(order).toEqual(["help", "lab", "caller"]);
  });

  it("a failing seeder rejects every waiting caller with the same error; the handle is then kept", async () => {
    let runs = 0;
    seeding.seeders = [
      async () => {
        runs++;
        const { getDb } = await import("@/lib/db");
        await (await getDb()).execute("INSERT INTO no_such_table VALUES (1)");
      },
    ];
    const w = await mainWindow();
    const results = await Promise.allSettled([w.db.getDb(), w.db.getDb(), w.db.getDb()]);
    expect(results.map((r) => r.status)).toEqual(["rejected", "rejected", "rejected"]);
    const reasons = results.map((r) => (r as PromiseRejectedResult).reason);
    expect(reasons[0]).toMatch(/no such table/);
    expect(new Set(reasons).size).toBe(1);
    const db = await w.db.getDb();
    expect(await db.select("SELECT value FROM settings WHERE key = 'DB_VERSION'")).toEqual([{ value: "1.11.0" }]);
    expect(runs).toBe(1);
  });
});

describe("failures and windows", () => {
  it("a load that fails rejects every waiting caller; the next call starts again", async () => {
    const missing = `${data.dir}/not-yet`;
    const w = await openMainWindow({ dataDir: missing });
    windows.push(w);
    const results = await Promise.allSettled([w.db.getDb(), w.db.getDb()]);
    expect(results.map((r) => r.status)).toEqual(["rejected", "rejected"]);
    expect((results[0] as PromiseRejectedResult).reason).toBe((results[1] as PromiseRejectedResult).reason);
    const { mkdirSync } = await import("node:fs");
    mkdirSync(missing);
    const db = await w.db.getDb();
    expect(await db.select("SELECT value FROM settings WHERE key = 'DB_VERSION'")).toEqual([{ value: "1.11.0" }]);
  });

  it("two windows opening a new database at once both end ready", async () => {
    const main = await openWindow({ dataDir: data.dir, label: "main" });
    const quick = await openWindow({ dataDir: data.dir, label: "quickchat", program: main.bridge.program });
    windows.push(main, quick);
    const log = captureConsole();
    const [a, b] = await Promise.all([main.run(() => main.db.getDb()), quick.run(() => quick.db.getDb())]);
    log.restore();
    expect(log.lines).toEqual([]);
    expect(a).not.toBe(b); // each window has its own handle on the program's one connection
    await main.run(() => a.execute("INSERT INTO settings (key, value) VALUES ('from-main', '1')"));
    expect(await quick.run(() => b.select("SELECT value FROM settings WHERE key = 'from-main'"))).toEqual([
      { value: "1" },
    ]);
    const s = schemaOf(data.dbPath);
    expect(s.indexes).toEqual((await newDatabaseSchema()).indexes);
    expect(Object.keys(s.settings).sort()).toEqual(
      [...Object.keys((await newDatabaseSchema()).settings), "from-main"].sort(),
    );
  });
});
