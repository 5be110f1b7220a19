// The repository on a real database: round trips, tolerant reads, totals, user scoping and the
// deletes that run as one transaction.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { ChatMessage, Conversation } from "@/chat/records";
import { installBridge } from "./bridge";
import { openMainWindow, openWindow, rawDb, rawRows, tempDataDir, type TestWindow } from "./helpers";

let data: ReturnType<typeof tempDataDir>;
let w: TestWindow;
let repo: TestWindow["persistence"];

async function signIn(userId: string) {
  await repo.saveSetting("USER_ID", userId);
}

beforeEach(async () => {
  data = tempDataDir();
  w = await openMainWindow({ dataDir: data.dir });
  repo = w.persistence;
  await signIn("u1");
});

afterEach(async () => {
  await w.bridge.close();
  installBridge(undefined);
  data.remove();
});

const conv = (id: string, extra: Partial<Conversation> = {}): Conversation => ({
  id,
  title: `Title ${id}`,
  createdAt: "2025-01-01T10:00:00.000Z",
  updatedAt: "2025-01-01T10:00:00.000Z",
  ...extra,
});

const msg = (id: string, convId: string, extra: Partial<ChatMessage> = {}): ChatMessage => ({
  id,
  convId,
  role: "user",
  content: `content ${id}`,
  ts: "2025-01-01T10:00:01.000Z",
  tokensSaved: 0,
  recallCount: 0,
  ...extra,
});

const FULL: ChatMessage = {
  id: "m-full",
  convId: "c1",
  role: "assistant",
  content: "The answer",
  ts: "2025-01-01T10:00:02.000Z",
  modelUsed: "gpt-4o-mini",
  tokensSaved: 120,
  tokensSavedCustomer: 80,
  tokensSavedTolmar: 40,
  originalTokens: 500,
  compressedTokens: 380,
  compressionRatio: 0.76,
  recallCount: 2,
  recallKeywords: ["invoice", "march"],
  recallSources: [{ snippet: "earlier text", turnNumber: 3, score: 0.9, ts: "2025-01-01T09:00:00.000Z" }],
  customerCharge: 0.012,
  grossSavings: 0.03,
  customerSavings: 0.02,
  tolmarProfit: 0.01,
  bonusBurn: 0.001,
  costWithVarn: 0.2,
  costWithoutVarn: 0.5,
  listpriceUsd: 0.05,
  tier: "pro",
  enterpriseDiscountPctApplied: 12.5,
  customerType: "credit",
  balanceAfter: 9.87,
  balanceEstimated: true,
  mode: "passive",
  firstTurn: false,
  requestId: "req-1",
  routingReason: "cheapest",
  qrvData: { confidence: 87, level: "high", sources: [{ type: "recall", turn: 3 }], status: "verified" },
};

function rawRun(sql: string, ...params: unknown[]) {
  const db = rawDb(data.dbPath);
  try {
    return db.prepare(sql).run(...params);
  } finally {
    db.close();
  }
}

const rawAll = (sql: string, ...params: unknown[]) => rawRows(data.dbPath, sql, ...params);

describe("conversations", () => {
  it.each([
    [undefined, true, 1],
    [true, true, 1],
    [false, false, 0],
  ])("autoTitled %s is stored as %s and read back", async (autoTitled, readBack, stored) => {
    await repo.saveConversation(conv("c1", autoTitled === undefined ? {} : { autoTitled }));
    expect(await repo.loadConversations()).toEqual([{ ...conv("c1"), autoTitled: readBack }]);
    expect(rawAll("SELECT auto_titled, user_id FROM conversations")).toEqual([{ auto_titled: stored, user_id: "u1" }]);
  });

  it("lists newest first; a rename advances the time and stops automatic titles, an automatic title does not", async () => {
    await repo.saveConversation(conv("old", { updatedAt: "2025-01-01T00:00:00.000Z" }));
    await repo.saveConversation(conv("new", { updatedAt: "2025-02-01T00:00:00.000Z" }));
    expect((await repo.loadConversations()).map((c) => c.id)).toEqual(["new", "old"]);
    const before = new Date().toISOString();
    await repo.renameConversation("old", "Renamed");
    let list = await repo.loadConversations();
    expect(list[0]).toMatchObject({ id: "old", title: "Renamed", autoTitled: false });
    expect(list[0].updatedAt >= before).toBe(true);
    await repo.setAutoTitle("new", "Auto");
    list = await repo.loadConversations();
    expect(list[0]).toMatchObject({ id: "new", title: "Auto", autoTitled: true });
  });

  it("saving a conversation again keeps its messages", async () => {
    await repo.saveConversation(conv("c1"));
    await repo.saveMessage(msg("m1", "c1"));
    await repo.saveConversation(conv("c1", { title: "New title" }));
    expect((await repo.loadMessages("c1")).map((m) => m.id)).toEqual(["m1"]);
    expect((await repo.loadConversations())[0].title).toBe("New title");
  });
});

describe("messages", () => {
  beforeEach(async () => {
    await repo.saveConversation(conv("c1"));
  });

  it("every stored field reads back as saved", async () => {
    await repo.saveMessage({ ...FULL, billingDegradedReason: "memory only" });
    expect(await repo.loadMessages("c1")).toEqual([FULL]);
  });

  it("a bare message stores the defaults and reads them back as the table says", async () => {
    await repo.saveMessage(msg("m1", "c1", { recallKeywords: [], recallSources: [], modelUsed: "" }));
    const [row] = rawAll("SELECT * FROM messages");
    expect(row).toMatchObject({
      compression_ratio: 0,
      customer_charge: 0,
      balance_after: null,
      recall_keywords: null,
      recall_sources: null,
      model_used: null,
      first_turn: null,
      balance_estimated: null,
      qrv_data: null,
      mode: null,
      user_id: "u1",
    });
    expect(await repo.loadMessages("c1")).toEqual([
      {
        ...msg("m1", "c1"),
        compressionRatio: 0,
        originalTokens: 0,
        compressedTokens: 0,
        costWithVarn: 0,
        costWithoutVarn: 0,
        customerCharge: 0,
        grossSavings: 0,
        balanceAfter: null,
        customerSavings: 0,
        tolmarProfit: 0,
        tokensSavedCustomer: 0,
        tokensSavedTolmar: 0,
        bonusBurn: 0,
      },
    ]);
  });

  it.each([
    ["recall_keywords", "alpha, beta,, gamma ,", { recallKeywords: ["alpha", "beta", "gamma"] }],
    ["recall_keywords", "[]", { recallKeywords: [] }],
    ["recall_keywords", '["a", "", 3]', { recallKeywords: ["a", "3"] }],
    ["recall_keywords", "[not json", { recallKeywords: ["[not json"] }],
    ["recall_keywords", " , ", {}],
    ["recall_sources", '[{"turnNumber": 2}, {"snippet": ""}]', {}],
    ["recall_sources", '[{"snippet": "s", "score": "high", "ts": ""}, 5]', { recallSources: [{ snippet: "s" }] }],
    ["recall_sources", "{broken", {}],
    ["qrv_data", "{broken", {}],
    ["mode", "degraded", {}],
    ["customer_type", "enterprise", {}],
    ["listprice_usd", 0, {}],
    ["enterprise_discount_pct_applied", -1, {}],
    ["first_turn", 1, { firstTurn: true }],
    ["balance_estimated", 7, {}],
    ["customer_charge", null, {}],
    ["tier", "", {}],
  ] as [string, unknown, Partial<ChatMessage>][])(
    "a stored %s of %j reads back tolerantly",
    async (column, value, expected) => {
      await repo.saveMessage(msg("m1", "c1"));
      rawRun(`UPDATE messages SET ${column} = ?`, value);
      const [m] = await repo.loadMessages("c1");
      const field = Object.keys(expected)[0] ?? column.replace(/_(\w)/g, (_, c: string) => c.toUpperCase());
      const camel = column.replace(/_(\w)/g, (_, c: string) => c.toUpperCase());
      if (Object.keys(expected).length) expect(m[field as keyof ChatMessage]).toEqual(Object.values(expected)[0]);
      else expect(camel in m, `${camel} absent`).toBe(false);
    },
  );

  it("messages of the same time come back in the order they were stored, also after one is saved again", async () => {
    const ts = "2025-01-01T10:00:05.000Z";
    for (const id of ["zeta", "alpha", "mid"]) await repo.saveMessage(msg(id, "c1", { ts }));
    await repo.saveMessage(msg("earlier", "c1", { ts: "2025-01-01T10:00:00.000Z" }));
    await repo.saveMessage(msg("zeta", "c1", { ts, content: "completed answer", role: "assistant" }));
    const loaded = await repo.loadMessages("c1");
    expect(loaded.map((m) => m.id)).toEqual(["earlier", "zeta", "alpha", "mid"]);
    expect(loaded[1].content).toBe("completed answer");
  });

  it("a message for a conversation that does not exist fails on the foreign key", async () => {
    await expect(repo.saveMessage(msg("m1", "nope"))).rejects.toMatch(/FOREIGN KEY/);
  });
});

describe("totals", () => {
  it("sum savings per message and the assistant's compressed tokens", async () => {
    await repo.saveConversation(conv("c1"));
    await repo.saveMessage(
      msg("a", "c1", { role: "assistant", tokensSaved: 10, customerSavings: 0.5, compressedTokens: 100 }),
    );
    await repo.saveMessage(
      msg("b", "c1", {
        role: "assistant",
        tokensSaved: 5,
        customerSavings: 0,
        costWithVarn: 0.2,
        costWithoutVarn: 0.5,
        compressedTokens: 50,
      }),
    );
    await repo.saveMessage(
      msg("c", "c1", { role: "user", tokensSaved: 1, costWithVarn: 0.9, costWithoutVarn: 0.4, compressedTokens: 999 }),
    );
    rawRun("UPDATE messages SET customer_savings = NULL, cost_with_varn = NULL WHERE id = 'c'");
    // an answer that cost more through the gateway than without it saved nothing
    await repo.saveMessage(
      msg("d", "c1", { role: "assistant", tokensSaved: 2, costWithVarn: 0.9, costWithoutVarn: 0.4 }),
    );
    const totals = await repo.loadTotalSavings();
    expect(totals.totalTokensSaved).toBe(18);
    expect(totals.totalCostSaved).toBeCloseTo(0.5 + 0.3 + 0.4, 10);
    expect(await repo.loadTotalTokensUsed()).toBe(150);
  });

  it("are zero without messages and without a user", async () => {
    expect(await repo.loadTotalSavings()).toEqual({ totalTokensSaved: 0, totalCostSaved: 0 });
    await signIn("");
    expect(await repo.loadTotalTokensUsed()).toBe(0);
  });
});

describe("settings", () => {
  it.each([
    "VARN_API_KEY",
    "PROVIDER_API_KEY",
    "PROVIDER_API_KEY_ANTHROPIC",
    "PROVIDER_API_KEY_OPENAI",
    "AUTH_TOKEN",
    "REFRESH_TOKEN",
    "PROVIDER_API_KEY_MISTRAL",
  ])("refuses to write the secret %s", async (key) => {
    await expect(repo.saveSetting(key, "secret")).rejects.toThrow(
      `[persistence] Refusing to write secret '${key}' to SQLite. Use storeCredential() from src/lib/credentials instead.`,
    );
    expect(await repo.loadSetting(key)).toBeNull();
  });

  it.each(["ID_TOKEN", "CREDENTIAL_ENC_KEY", "SQLITE_DB_KEY"])("refuses the credential %s as well", async (key) => {
    await expect(repo.saveSetting(key, "v")).rejects.toThrow(`Refusing to write secret '${key}'`);
    expect(rawAll("SELECT key FROM settings WHERE key = ?", key)).toEqual([]);
  });

  it("refuses every name that the program writes to the credential store", async () => {
    const { CREDENTIALS, ensureSqliteDbKey, storeCredential } = await import("@/lib/credentials");
    const { useSettingsStore } = await import("@/store/settingsStore");
    const s = useSettingsStore.getState();
    s.setVarnApiKey("sk-gw");
    for (const provider of ["anthropic", "openai", "mistral"]) s.addProviderKey(provider, `key-${provider}`);
    await storeCredential(CREDENTIALS.idToken, "t".repeat(1500)); // long: creates the encryption key
    await ensureSqliteDbKey();
    await new Promise((r) => setTimeout(r, 0));
    const written = new Set(w.bridge.credentials.calls.filter(([op]) => op === "store").map(([, key]) => key));
    expect([...written].sort()).toEqual([
      "CREDENTIAL_ENC_KEY",
      "ID_TOKEN",
      "PROVIDER_API_KEY_ANTHROPIC",
      "PROVIDER_API_KEY_MISTRAL",
      "PROVIDER_API_KEY_OPENAI",
      "SQLITE_DB_KEY",
      "VARN_API_KEY",
    ]);
    for (const key of new Set([...written, ...Object.values(CREDENTIALS)])) {
      await expect(repo.saveSetting(key, "v"), key).rejects.toThrow("Refusing to write secret");
    }
    expect(rawAll("SELECT key FROM settings WHERE value = 'v'")).toEqual([]);
  });

  it("writes and reads any other key, the empty text included", async () => {
    await repo.saveSetting("AGENT_ID", "");
    expect(await repo.loadSetting("AGENT_ID")).toBe("");
    await repo.saveSetting("custom", "v1");
    await repo.saveSetting("custom", "v2");
    expect(await repo.loadSetting("custom")).toBe("v2");
    expect(await repo.loadSetting("absent")).toBeNull();
  });
});

describe("knowledge documents, lab results, analytics events and models", () => {
  it("knowledge documents round trip, newest first, and toggle their pin", async () => {
    await repo.saveKnowledgeDoc({
      id: "k1",
      filename: "a.txt",
      content: "A",
      pinned: false,
      createdAt: "2025-01-01T00:00:00.000Z",
    });
    await repo.saveKnowledgeDoc({
      id: "k2",
      filename: "https://x.example",
      content: "B",
      pinned: true,
      createdAt: "2025-02-01T00:00:00.000Z",
    });
    expect(await repo.loadKnowledgeDocs()).toEqual([
      {
        id: "k2",
        filename: "https://x.example",
        content: "B",
        pinned: 1,
        created_at: "2025-02-01T00:00:00.000Z",
        user_id: "u1",
      },
      { id: "k1", filename: "a.txt", content: "A", pinned: 0, created_at: "2025-01-01T00:00:00.000Z", user_id: "u1" },
    ]);
    await repo.toggleKnowledgeDocPinned("k1");
    await repo.toggleKnowledgeDocPinned("k2");
    expect((await repo.loadKnowledgeDocs()).map((d) => d.pinned)).toEqual([0, 1]);
    await expect(
      repo.saveKnowledgeDoc({ id: "k1", filename: "dup", content: "", pinned: false, createdAt: "x" }),
    ).rejects.toMatch(/UNIQUE/);
    await repo.deleteKnowledgeDoc("k1");
    expect((await repo.loadKnowledgeDocs()).map((d) => d.id)).toEqual(["k2"]);
  });

  it("lab results round trip newest first", async () => {
    await repo.saveLabResult({
      id: "r1",
      testType: "recall",
      runAt: "2025-01-01T00:00:00.000Z",
      resultJson: '{"ok":true}',
    });
    await repo.saveLabResult({ id: "r2", testType: "scale", runAt: "2025-03-01T00:00:00.000Z", resultJson: "{}" });
    expect(await repo.loadLabResults()).toEqual([
      { id: "r2", test_type: "scale", run_at: "2025-03-01T00:00:00.000Z", result_json: "{}", user_id: "u1" },
      { id: "r1", test_type: "recall", run_at: "2025-01-01T00:00:00.000Z", result_json: '{"ok":true}', user_id: "u1" },
    ]);
  });

  it("analytics events come back for the last days, oldest first", async () => {
    const ts = (daysAgo: number) => new Date(Date.now() - daysAgo * 86_400_000).toISOString();
    const stamps = { e40: ts(40), e2: ts(2), e10: ts(10) };
    for (const [id, at] of Object.entries(stamps))
      await repo.saveAnalyticsEvent({
        id,
        eventType: "chat",
        tokensSaved: 3,
        costSaved: 0.25,
        compressionRatio: 0.5,
        model: null,
        ts: at,
      });
    const last30 = await repo.getAnalyticsEvents();
    expect(last30.map((e) => e.ts)).toEqual([stamps.e10, stamps.e2]);
    expect(last30[0]).toEqual({
      event_type: "chat",
      tokens_saved: 3,
      cost_saved: 0.25,
      compression_ratio: 0.5,
      model: null,
      ts: stamps.e10,
    });
    expect((await repo.getAnalyticsEvents(5)).length).toBe(1);
  });

  it("models are written with one time for the whole call, ordered by provider and name", async () => {
    expect(await repo.getModelsLastUpdated()).toBeNull();
    await repo.saveModels([
      {
        id: "m2",
        name: "Zed",
        provider: "openai",
        providerKey: "openai",
        inputPricePer1k: 0.1,
        outputPricePer1k: 0.2,
        available: true,
      },
      {
        id: "m1",
        name: "Alpha",
        provider: "openai",
        providerKey: "openai",
        inputPricePer1k: 1,
        outputPricePer1k: 2,
        available: false,
      },
      {
        id: "m3",
        name: "Claude",
        provider: "anthropic",
        providerKey: "anthropic",
        inputPricePer1k: 3,
        outputPricePer1k: 15,
        available: true,
      },
    ]);
    const rows = await repo.loadModels();
    expect(rows.map((r) => r.id)).toEqual(["m3", "m1", "m2"]);
    expect(new Set(rows.map((r) => r.updated_at)).size).toBe(1);
    expect(rows[1]).toMatchObject({ available: 0, input_price_per_1k: 1, user_id: null, categories: null });
    expect(await repo.getModelsLastUpdated()).toBe(rows[0].updated_at);
  });
});

describe("user scoping", () => {
  beforeEach(async () => {
    await signIn("u2");
    await repo.saveConversation(conv("theirs"));
    await repo.saveMessage(msg("their-msg", "theirs"));
    await repo.saveKnowledgeDoc({ id: "their-doc", filename: "t", content: "T", pinned: false, createdAt: "x" });
    await repo.saveLabResult({ id: "their-lab", testType: "t", runAt: "x", resultJson: "{}" });
    await repo.saveAnalyticsEvent({
      id: "their-ev",
      eventType: "t",
      tokensSaved: 1,
      costSaved: 1,
      compressionRatio: 1,
      model: null,
      ts: new Date().toISOString(),
    });
    rawRun("INSERT INTO audit_log (id, user_id, category, action, ts) VALUES ('their-audit', 'u2', 'c', 'a', 'x')");
    await signIn("u1");
  });

  const theirRows = () => ({
    conversations: rawAll("SELECT id, title, user_id FROM conversations WHERE user_id = 'u2'"),
    messages: rawAll("SELECT id, content, user_id FROM messages WHERE user_id = 'u2'"),
    docs: rawAll("SELECT id, pinned FROM knowledge_docs WHERE user_id = 'u2'"),
    labs: rawAll("SELECT id FROM lab_results WHERE user_id = 'u2'"),
    events: rawAll("SELECT id FROM analytics_events WHERE user_id = 'u2'"),
    audit: rawAll("SELECT id FROM audit_log WHERE user_id = 'u2'"),
  });

  it("another user's rows are never read", async () => {
    expect(await repo.loadConversations()).toEqual([]);
    expect(await repo.loadMessages("theirs")).toEqual([]);
    expect(await repo.loadKnowledgeDocs()).toEqual([]);
    expect(await repo.loadLabResults()).toEqual([]);
    expect(await repo.getAnalyticsEvents()).toEqual([]);
    expect(await repo.loadTotalSavings()).toEqual({ totalTokensSaved: 0, totalCostSaved: 0 });
  });

  it("another user's rows are never changed", async () => {
    const before = theirRows();
    await repo.deleteConversation("theirs");
    await repo.renameConversation("theirs", "hijacked");
    await repo.setAutoTitle("theirs", "hijacked");
    await repo.saveConversation(conv("theirs", { title: "hijacked" }));
    await repo.saveMessage(msg("their-msg", "theirs", { content: "hijacked" }));
    await repo.deleteKnowledgeDoc("their-doc");
    await repo.toggleKnowledgeDocPinned("their-doc");
    await repo.wipeAllUserData();
    expect(theirRows()).toEqual(before);
  });

  it("without a signed-in user reads answer nothing, writes write nothing and the wipe refuses", async () => {
    await signIn("");
    const writesBefore = rawAll("SELECT COUNT(*) AS n FROM conversations");
    await repo.saveConversation(conv("c-none"));
    await repo.saveMessage(msg("m-none", "theirs"));
    await repo.saveKnowledgeDoc({ id: "k-none", filename: "f", content: "c", pinned: false, createdAt: "x" });
    expect(rawAll("SELECT COUNT(*) AS n FROM conversations")).toEqual(writesBefore);
    expect(rawAll("SELECT id FROM messages WHERE id = 'm-none'")).toEqual([]);
    expect(await repo.loadConversations()).toEqual([]);
    await expect(repo.wipeAllUserData()).rejects.toThrow("Ingen innlogget bruker — logg inn før nullstilling");
    expect(theirRows().messages).toHaveLength(1);
  });
});

describe("deletes as one transaction", () => {
  beforeEach(async () => {
    await repo.saveConversation(conv("c1"));
    await repo.saveMessage(msg("m1", "c1"));
    await repo.saveMessage(msg("m2", "c1"));
    await repo.saveKnowledgeDoc({ id: "k1", filename: "f", content: "c", pinned: false, createdAt: "x" });
    rawRun("INSERT INTO audit_log (id, user_id, category, action, ts) VALUES ('a1', 'u1', 'c', 'a', 'x')");
  });

  it("deleting a conversation removes it with its messages", async () => {
    await repo.deleteConversation("c1");
    expect(rawAll("SELECT id FROM messages")).toEqual([]);
    expect(rawAll("SELECT id FROM conversations")).toEqual([]);
  });

  it("a conversation whose delete fails keeps its messages", async () => {
    rawRun(
      "CREATE TRIGGER keep BEFORE DELETE ON conversations BEGIN SELECT RAISE(ABORT, 'conversation is locked'); END",
    );
    await expect(repo.deleteConversation("c1")).rejects.toMatch(/conversation is locked/);
    expect(rawAll("SELECT id FROM messages ORDER BY id")).toEqual([{ id: "m1" }, { id: "m2" }]);
  });

  it("the wipe counts the user's rows and deletes them all, or nothing when one delete fails", async () => {
    rawRun("CREATE TRIGGER keep BEFORE DELETE ON audit_log BEGIN SELECT RAISE(ABORT, 'audit is locked'); END");
    await expect(repo.wipeAllUserData()).rejects.toMatch(/audit is locked/);
    expect(rawAll("SELECT COUNT(*) AS n FROM messages")).toEqual([{ n: 2 }]);
    expect(rawAll("SELECT COUNT(*) AS n FROM knowledge_docs")).toEqual([{ n: 1 }]);
    rawRun("DROP TRIGGER keep");
    expect(await repo.wipeAllUserData()).toEqual({
      conversations: 1,
      messages: 2,
      knowledgeDocs: 1,
      labResults: 0,
      analyticsEvents: 0,
      auditEvents: 1,
    });
    for (const t of ["conversations", "messages", "knowledge_docs", "audit_log"])
      expect(rawAll(`SELECT COUNT(*) AS n FROM ${t}`), t).toEqual([{ n: 0 }]);
    expect(await repo.loadSetting("USER_ID")).toBe("u1");
  });

  it("a write of the same window made during a failing delete is not rolled back with it", async () => {
    await repo.saveConversation(conv("c2"));
    rawRun(
      "CREATE TRIGGER keep BEFORE DELETE ON conversations WHEN old.id = 'c1' BEGIN SELECT RAISE(ABORT, 'locked'); END",
    );
    const [deleted, saved] = await Promise.allSettled([
      repo.deleteConversation("c1"),
      repo.saveMessage(msg("m-during", "c2")),
    ]);
    expect(deleted.status).toBe("rejected");
    expect(saved.status).toBe("fulfilled");
    expect(rawAll("SELECT id FROM messages WHERE id = 'm-during'")).toEqual([{ id: "m-during" }]);
  });

  it("the other window's writes go in before or after the wipe, never inside it", async () => {
    const quick = await openWindow({ dataDir: data.dir, label: "quickchat", program: w.bridge.program });
    try {
      await quick.run(() => quick.db.getDb());
      const [wiped] = await Promise.all([
        repo.wipeAllUserData(),
        quick.run(() => quick.persistence.saveConversation(conv("from-quick"))),
      ]);
      // the other window's row went in either before the wipe (and was counted and deleted) or after it
      const left = rawAll("SELECT id FROM conversations");
      expect(wiped.conversations + left.length).toBe(2);
      expect(rawAll("SELECT COUNT(*) AS n FROM messages WHERE id IN ('m1', 'm2')")).toEqual([{ n: 0 }]);
    } finally {
      await quick.bridge.close();
    }
  });
});
