// The local database in the real program: the page opens it through the SQL bridge at start-up
// (schema, indexes, seed, version), and what is stored survives a restart of the program.
import { test } from "node:test";
import assert from "node:assert/strict";
import { launch, makeHome } from "./lib/harness.mjs";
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
      assert.deepEqual(await select(app, "SELECT key, value FROM settings ORDER BY key"), [
        { key: "AGENT_ID", value: "" },
        { key: "DB_VERSION", value: "1.11.0" },
        { key: "KQ1_AUTH_URL", value: "https://tolmar.example/api/auth" },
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
