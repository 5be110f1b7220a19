// The local database in the real program: the page opens it through the SQL bridge at start-up
// (schema, indexes, seed, version), and what is stored survives a restart of the program. Large
// answers cross whole, as one reply, whatever their text.
import { test } from "node:test";
import assert from "node:assert/strict";
import { launch, makeHome, openQuickChat } from "./lib/harness.mjs";
import { sql, select } from "./lib/world.mjs";

// The page's open sequence has run when it has measured itself.
async function waitForOpen(app) {
  await app.waitFor(() => performance.getEntriesByName("vhx:db-open").length > 0, 15000);
}

test("the page opens the database at start-up, and a conversation with its message survives a restart", async () => {
  const home = makeHome();
  try {
    let app = await launch({ home });
    try {
      await waitForOpen(app);
      const objects = await select(
        app,
        "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name",
      );
      assert.deepEqual(
        objects.filter((o) => o.type === "table").map((o) => o.name),
        [
          "analytics_events",
          "audit_log",
          "conversations",
          "help_articles",
          "help_faq",
          "knowledge_docs",
          "lab_results",
          "lab_test_definitions",
          "messages",
          "models",
          "outbox",
          "settings",
        ],
      );
      assert.deepEqual(
        objects.filter((o) => o.type === "index").map((o) => o.name),
        [
          "idx_analytics_user_ts",
          "idx_audit_log_user_ts",
          "idx_conversations_user_updated",
          "idx_messages_conv_ts",
          "idx_messages_user_role_ts",
          "idx_outbox_due",
        ],
      );
      const settings = await select(app, "SELECT key, value FROM settings ORDER BY key");
      // the built content's version with the shape its seeding left: nine lab tests, the help in both languages
      const seeded = settings.find((r) => r.key === "SEED_CONTENT_VERSION");
      assert.match(seeded?.value ?? "", /^[0-9a-f]{16} lab=9 help=(\d+)\/\1$/);
      assert.deepEqual(settings, [
        { key: "AGENT_ID", value: "" },
        { key: "DB_VERSION", value: "1.11.0" },
        { key: "KQ1_AUTH_URL", value: "https://tolmar.example/api/auth" },
        { key: "SEED_CONTENT_VERSION", value: seeded.value },
        { key: "USER_EMAIL", value: "" },
        { key: "USER_ID", value: "" },
        { key: "VARN_ENDPOINT", value: "https://api.orvek.example" },
        { key: "language", value: "en" },
        { key: "theme", value: "dark" },
      ]);
      assert.deepEqual(await select(app, "PRAGMA journal_mode"), [{ journal_mode: "wal" }]);

      await sql(app, [
        { query: "INSERT OR REPLACE INTO settings (key, value) VALUES ($1, $2)", values: ["USER_ID", "user-1"] },
        {
          query:
            "INSERT INTO conversations (id, title, created_at, updated_at, user_id, auto_titled) VALUES ($1, $2, $3, $3, $4, 1)",
          values: ["conv-1", "Kept across restarts", "2025-05-01T10:00:00.000Z", "user-1"],
        },
        {
          query:
            "INSERT INTO messages (id, conv_id, role, content, tokens_saved, recall_count, recall_keywords, qrv_data, first_turn, ts, user_id) VALUES ($1, $2, 'user', $3, $4, 0, $5, $6, $7, $8, $9)",
          values: [
            "msg-1",
            "conv-1",
            "Hei – æøå",
            12,
            ["a", "b"],
            { confidence: 80 },
            true,
            "2025-05-01T10:00:01.000Z",
            "user-1",
          ],
        },
        // three years old: the next open's retention removes it
        {
          query:
            "INSERT INTO audit_log (id, user_id, category, action, ts) VALUES ('old', 'user-1', 'c', 'a', '2020-01-01T00:00:00.000Z')",
        },
      ]);
    } finally {
      await app.quit();
    }

    app = await launch({ home });
    try {
      await waitForOpen(app);
      assert.deepEqual(await select(app, "SELECT id FROM audit_log"), []);
      assert.deepEqual(await select(app, "SELECT id, title, user_id, auto_titled FROM conversations"), [
        { id: "conv-1", title: "Kept across restarts", user_id: "user-1", auto_titled: 1 },
      ]);
      assert.deepEqual(
        await select(
          app,
          "SELECT id, conv_id, content, tokens_saved, recall_keywords, qrv_data, first_turn FROM messages WHERE conv_id = $1 AND user_id = $2 ORDER BY ts, rowid",
          ["conv-1", "user-1"],
        ),
        [
          {
            id: "msg-1",
            conv_id: "conv-1",
            content: "Hei – æøå",
            tokens_saved: 12,
            recall_keywords: '["a","b"]',
            qrv_data: '{"confidence":80}',
            first_turn: 1,
          },
        ],
      );
      assert.deepEqual(await select(app, "SELECT value FROM settings WHERE key = 'DB_VERSION'"), [{ value: "1.11.0" }]);
    } finally {
      await app.quit();
    }
  } finally {
    home.remove();
  }
});

// Characters of one to four bytes in turn (10 bytes a round), so that across a long text every
// byte offset, and with it every edge of the pieces the answer is read in, falls inside one.
const MIXED = "aø€😀";
const mixedText = (bytes) => MIXED.repeat(Math.ceil(bytes / 10));

// Posts a call straight to the page's transport and answers the reply as it comes.
const rawReply = (app, cmd, args) =>
  app.run(
    (done, cmd, args) => window.__VHX_NATIVE__.post(JSON.stringify({ cmd, args })).then((r) => done(JSON.parse(r))),
    cmd,
    args,
  );

test("a large answer crosses whole, to the window that asked, whatever its text", async () => {
  const app = await launch();
  try {
    await waitForOpen(app);
    const big = mixedText(1_500_000);
    const rows = (n, columns) =>
      `WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ${n}) SELECT i, ${columns} FROM k`;
    const numbered = (n, value) => (answer) =>
      answer.length === n && answer.every((r, k) => r.i === k + 1 && value(r, k + 1));
    // each answer through the page's bridge, as the repository receives it
    const cases = [
      {
        what: "one long text with characters across every piece edge",
        query: "SELECT $1 AS t",
        values: [big],
        holds: (a) => a.length === 1 && a[0].t === big,
      },
      {
        what: "80,000 rows of mixed text",
        query: rows(80_000, "'ø€😀' || i AS t"),
        holds: numbered(80_000, (r, i) => r.t === "ø€😀" + i),
      },
      {
        what: "120,000 rows of empty texts",
        query: rows(120_000, "'' AS t, 'é' AS e"),
        holds: numbered(120_000, (r) => r.t === "" && r.e === "é"),
      },
      {
        what: "1.2 MB of ASCII",
        query: rows(100_000, "'ascii' AS t"),
        holds: numbered(100_000, (r) => r.t === "ascii"),
      },
      { what: "no row at all", query: "SELECT 1 AS t WHERE 0", holds: (a) => a.length === 0 },
    ];
    for (const c of cases) assert.ok(c.holds(await select(app, c.query, c.values ?? [])), c.what);
    // the same rows asked for in small pieces answer the same records
    const pieces = [];
    for (let off = 0; off < 80_000; off += 10_000)
      pieces.push(...(await select(app, rows(80_000, "'ø€😀' || i AS t") + ` LIMIT 10000 OFFSET ${off}`)));
    assert.deepEqual(pieces, await select(app, rows(80_000, "'ø€😀' || i AS t")));

    // the reply itself is the answer, small or large, ASCII or not
    const db = (await app.invoke("plugin:sql|load", { db: "sqlite:vhx.db" })).ok;
    for (const text of ["x", "x".repeat(1_500_000), big])
      assert.deepEqual(await rawReply(app, "plugin:sql|select", { db, query: "SELECT $1 AS t", values: [text] }), {
        ok: [{ columns: ["t"], rows: [[text]] }],
      });

    // the quick-chat window gets its own answers the same way
    const { mainHandle, quickHandle } = await openQuickChat(app);
    await app.waitFor(() => document.readyState === "complete", 20000);
    assert.deepEqual(await rawReply(app, "plugin:sql|select", { db, query: "SELECT $1 AS t", values: [big] }), {
      ok: [{ columns: ["t"], rows: [[big]] }],
    });
    await app.switchToWindow(mainHandle);
  } finally {
    await app.quit();
  }
});
