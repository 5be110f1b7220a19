// The stores' writes when the database refuses them, on a real database: a full one (SQLite's own
// "database or disk is full", from a page limit on the program's connection) and single refusals
// from triggers. What failed is said once, marked, kept in memory and written again after the next
// write that succeeds or on the retry timer; the mark goes when the row is stored.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChatMessage, Conversation } from "@/lib/records";
import { installBridge } from "../test/bridge";
import { captureConsole, openMainWindow, rawExec, rawRows, tempDataDir, type TestWindow } from "../test/helpers";
import { fakeTimers, until } from "../test/services";

let data: ReturnType<typeof tempDataDir>;
let w: TestWindow;
let chat: typeof import("./chatStore");
let knowledge: typeof import("./knowledgeStore");
let queue: typeof import("./writeQueue");
let console_: ReturnType<typeof captureConsole>;
let reported: string[];
const store = () => chat.useChatStore.getState();
const docs = () => knowledge.useKnowledgeStore.getState();

beforeEach(async () => {
  data = tempDataDir();
  w = await openMainWindow({ dataDir: data.dir });
  await w.persistence.saveSetting("USER_ID", "u1");
  chat = await import("./chatStore");
  knowledge = await import("./knowledgeStore");
  queue = await import("./writeQueue");
  reported = [];
  queue.reportWriteFailuresTo((e) => reported.push(e));
  console_ = captureConsole();
});

afterEach(async () => {
  vi.useRealTimers();
  console_.restore();
  await w.bridge.close();
  installBridge(undefined);
  data.remove();
});

const rawAll = (sql: string) => rawRows(data.dbPath, sql);
const rawRun = (sql: string) => rawExec(data.dbPath, sql);

const ids = (table: string) => rawAll(`SELECT id FROM ${table} ORDER BY rowid`).map((r) => r.id);
const settled = () => queue.afterQueuedWrites(async () => undefined);

const conv = (id: string): Conversation => ({
  id,
  title: `Title ${id}`,
  createdAt: "2025-01-01T10:00:00.000Z",
  updatedAt: "2025-01-01T10:00:00.000Z",
});

let tick = 0;
const msg = (
  id: string,
  convId: string,
  content = `content ${id}`,
  role: ChatMessage["role"] = "user",
): ChatMessage => ({
  id,
  convId,
  role,
  content,
  ts: new Date(Date.UTC(2025, 0, 1, 10, 0, tick++)).toISOString(),
  tokensSaved: 0,
  recallCount: 0,
});

/** Fills the database: the program's connection may grow the file by no page from now on. */
async function fillDisk() {
  const db = await w.db.getDb();
  const [{ page_count }] = await db.select<{ page_count: number }>("PRAGMA page_count");
  await db.select(`PRAGMA max_page_count = ${page_count}`);
}

async function freeDisk() {
  const db = await w.db.getDb();
  await db.select("PRAGMA max_page_count = 1073741823");
}

const FULL = "database or disk is full";
const BIG = "x".repeat(256 * 1024);

describe("on a full disk", () => {
  it("an answer that cannot be stored is said, marked and kept, and stored after the next write that succeeds", async () => {
    store().addConversation(conv("a"));
    store().addMessage(msg("q1", "a", "first question"));
    await settled();
    await fillDisk();

    // the answer's empty row fits, its text does not
    store().addMessage(msg("r1", "a", "", "assistant"));
    const answer = { ...store().messages[1], content: BIG };
    store().updateMessage("r1", { content: BIG });
    expect(await store().storeMessage(answer)).toBe(false);

    expect(reported).toEqual([expect.stringContaining(FULL)]);
    expect(console_.lines).toEqual([expect.stringMatching(/^\[chatStore\] Storing the answer failed: .*full/)]);
    expect([...store().unsaved]).toEqual(["r1"]);
    expect(store().messages.map((m) => m.content.length)).toEqual(["first question".length, BIG.length]);
    expect(rawAll("SELECT content FROM messages WHERE id = 'r1'")).toEqual([{ content: "" }]);

    // still full: a small write that succeeds tries the answer again, which fails without a new word
    store().renameConversation("a", "Renamed");
    await settled();
    expect(rawAll("SELECT title FROM conversations")).toEqual([{ title: "Renamed" }]);
    expect(reported.length).toBe(1);
    expect([...store().unsaved]).toEqual(["r1"]);

    await freeDisk();
    store().addMessage(msg("q2", "a", "second question"));
    await settled();
    expect(rawAll("SELECT id, length(content) AS n FROM messages ORDER BY rowid")).toEqual([
      { id: "q1", n: "first question".length },
      { id: "r1", n: BIG.length },
      { id: "q2", n: "second question".length },
    ]);
    expect(store().unsaved.size).toBe(0);
    expect(rawAll("PRAGMA integrity_check")).toEqual([{ integrity_check: "ok" }]);
  });

  it("with no other write, the retry timer stores what was kept; while the disk stays full it keeps trying quietly", async () => {
    store().addConversation(conv("a"));
    await settled();
    await fillDisk();
    fakeTimers();
    store().addMessage(msg("big", "a", BIG));
    await settled();
    expect([...store().unsaved]).toEqual(["big"]);

    for (let i = 0; i < 3; i++) {
      await vi.advanceTimersByTimeAsync(queue.RETRY_MS);
      await settled();
    }
    expect(ids("messages")).toEqual([]);
    expect(reported.length).toBe(1);

    await freeDisk();
    await vi.advanceTimersByTimeAsync(queue.RETRY_MS - 1);
    await settled();
    expect(ids("messages")).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await settled();
    expect(ids("messages")).toEqual(["big"]);
    expect(store().unsaved.size).toBe(0);
    // nothing is left to try: no timer stays armed
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("kept writes", () => {
  it("go again in the order of their actions, each row in its newest form", async () => {
    rawRun(
      "CREATE TRIGGER refuse_conv BEFORE INSERT ON conversations BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END",
    );
    store().addConversation(conv("a"));
    // the messages fail on their conversation, which is not there
    store().addMessage(msg("q", "a"));
    store().addMessage(msg("r", "a", "", "assistant"));
    await store().storeMessage({ ...msg("r", "a", "the whole answer", "assistant"), ts: store().messages[1].ts });
    store().renameConversation("a", "Mine");
    await settled();
    expect([...store().unsaved].sort()).toEqual(["a", "q", "r"]);
    expect(ids("conversations")).toEqual([]);
    // what waits behind the conversation is not tried, so only its failure is said
    expect(reported).toEqual([expect.stringContaining(FULL)]);

    rawRun("DROP TRIGGER refuse_conv");
    store().addConversation(conv("b"));
    await settled();
    expect(ids("conversations")).toEqual(["b", "a"]);
    expect(rawAll("SELECT title, auto_titled FROM conversations WHERE id = 'a'")).toEqual([
      { title: "Mine", auto_titled: 0 },
    ]);
    expect(rawAll("SELECT id, content FROM messages ORDER BY rowid")).toEqual([
      { id: "q", content: "content q" },
      { id: "r", content: "the whole answer" },
    ]);
    expect(store().unsaved.size).toBe(0);
  });

  it("of a deleted conversation are dropped; a failed deletion is kept and done later", async () => {
    store().addConversation(conv("keep"));
    store().addConversation(conv("gone"));
    store().addMessage(msg("k1", "keep"));
    await settled();
    rawRun("CREATE TRIGGER refuse_msg BEFORE INSERT ON messages BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
    rawRun("CREATE TRIGGER refuse_del BEFORE DELETE ON conversations BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
    store().addMessage(msg("g1", "gone"));
    await settled();
    expect([...store().unsaved]).toEqual(["g1"]);
    store().deleteConversation("gone");
    await settled();
    expect(store().unsaved.size).toBe(0);
    expect(reported).toEqual([expect.stringContaining("disk I/O error"), expect.stringContaining("disk I/O error")]);
    expect(ids("conversations")).toEqual(["keep", "gone"]);

    rawRun("DROP TRIGGER refuse_msg; DROP TRIGGER refuse_del");
    store().addMessage(msg("k2", "keep"));
    await settled();
    expect(ids("conversations")).toEqual(["keep"]);
    expect(ids("messages")).toEqual(["k1", "k2"]);
  });

  it("a knowledge document and its pin flips are marked until stored, in their order", async () => {
    rawRun(
      "CREATE TRIGGER refuse_doc BEFORE INSERT ON knowledge_docs BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END",
    );
    const doc = {
      id: "d1",
      filename: "notes.txt",
      content: "text",
      pinned: false,
      createdAt: "2025-01-01T10:00:00.000Z",
    };
    await docs().addDocument(doc);
    await docs().togglePinned("d1");
    await docs().togglePinned("d1");
    await docs().togglePinned("d1");
    // the flips wait behind the document's row, unsaid: only the document's failure is reported
    expect(reported.length).toBe(1);
    expect([...docs().unsaved]).toEqual(["d1"]);
    expect(docs().documents).toEqual([{ ...doc, pinned: true }]);
    expect(store().unsaved.size).toBe(0);

    rawRun("DROP TRIGGER refuse_doc");
    store().addConversation(conv("any"));
    await settled();
    expect(rawAll("SELECT id, pinned FROM knowledge_docs")).toEqual([{ id: "d1", pinned: 1 }]);
    expect(docs().unsaved.size).toBe(0);
  });

  it("are forgotten at logout, without writing them under the next user", async () => {
    rawRun(
      "CREATE TRIGGER refuse_conv BEFORE INSERT ON conversations BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END",
    );
    store().addConversation(conv("a"));
    await settled();
    store().resetForLogout();
    expect(store().unsaved.size).toBe(0);
    rawRun("DROP TRIGGER refuse_conv");
    await w.persistence.saveSetting("USER_ID", "u2");
    store().addConversation(conv("b"));
    await settled();
    expect(rawAll("SELECT id, user_id FROM conversations")).toEqual([{ id: "b", user_id: "u2" }]);
    await until(() => console_.lines.some((l) => l.includes("dropped at logout")), "the drop logged");
  });
});
