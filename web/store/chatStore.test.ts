// The chat store on a real database: what each action does in memory and in the stored rows, the
// totals from stored messages, the open conversation, the user's own rows, failures that keep
// memory, and the inline-tag filter.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { ChatMessage, Conversation } from "@/lib/records";
import { installBridge } from "../test/bridge";
import { captureConsole, openMainWindow, rawExec, rawRows, tempDataDir, type TestWindow } from "../test/helpers";
import { until } from "../test/services";

type Store = typeof import("./chatStore");

let data: ReturnType<typeof tempDataDir>;
let w: TestWindow;
let mod: Store;
const store = () => mod.useChatStore.getState();

beforeEach(async () => {
  data = tempDataDir();
  w = await openMainWindow({ dataDir: data.dir });
  await w.persistence.saveSetting("USER_ID", "u1");
  mod = await import("./chatStore");
});

afterEach(async () => {
  await w.bridge.close();
  installBridge(undefined);
  data.remove();
});

const rawAll = (sql: string, ...params: unknown[]) => rawRows(data.dbPath, sql, ...params);
const rawRun = (sql: string) => rawExec(data.dbPath, sql);

const rows = (table: string, where = "1") => rawAll(`SELECT * FROM ${table} WHERE ${where} ORDER BY rowid`);
const waitRows = (table: string, n: number, where = "1") =>
  until(() => rows(table, where).length === n, `${n} rows in ${table} where ${where}`);

const conv = (id: string, extra: Partial<Conversation> = {}): Conversation => ({
  id,
  title: `Title ${id}`,
  createdAt: "2025-01-01T10:00:00.000Z",
  updatedAt: "2025-01-01T10:00:00.000Z",
  ...extra,
});

let tick = 0;
const msg = (id: string, convId: string, extra: Partial<ChatMessage> = {}): ChatMessage => ({
  id,
  convId,
  role: "user",
  content: `content ${id}`,
  ts: new Date(Date.UTC(2025, 0, 1, 10, 0, tick++)).toISOString(),
  tokensSaved: 0,
  recallCount: 0,
  ...extra,
});

/** Stores rows through the repository directly, as an earlier run of the program left them. */
async function seed(conversations: Conversation[], messages: ChatMessage[]) {
  for (const c of conversations) await w.persistence.saveConversation(c);
  for (const m of messages) await w.persistence.saveMessage(m);
}

describe("conversations", () => {
  it("a new one goes in front and is stored at once, with its messages after it", async () => {
    store().addConversation(conv("a"));
    store().addConversation(conv("b"));
    store().addMessage(msg("m1", "b"));
    expect(store().conversations.map((c) => c.id)).toEqual(["b", "a"]);
    expect(store().messages.map((m) => m.id)).toEqual(["m1"]);
    await waitRows("messages", 1);
    expect(rows("conversations").map((r) => [r.id, r.user_id])).toEqual([
      ["a", "u1"],
      ["b", "u1"],
    ]);
    expect(rows("messages")[0]).toMatchObject({ id: "m1", conv_id: "b", user_id: "u1", content: "content m1" });
  });

  it("a rename marks it titled by hand; an automatic title does not; both read back after a load", async () => {
    store().addConversation(conv("a"));
    store().addConversation(conv("b"));
    store().addConversation(conv("c"));
    store().renameConversation("a", "Mine");
    await until(() => rows("conversations", "id = 'a'")[0]?.title === "Mine", "the rename stored");
    await new Promise((r) => setTimeout(r, 5));
    store().setAutoTitle("b", "Given");
    const inMemory = store().conversations;
    expect(inMemory.find((c) => c.id === "a")).toEqual({ ...conv("a"), title: "Mine", autoTitled: false });
    expect(inMemory.find((c) => c.id === "b")).toEqual({ ...conv("b"), title: "Given", autoTitled: true });
    // the in-memory copy keeps its time; the stored one moves on
    await until(() => rows("conversations", "id = 'b'")[0]?.title === "Given", "the automatic title stored");
    expect(rows("conversations", "id IN ('a', 'b')").map((r) => [r.title, r.auto_titled])).toEqual([
      ["Mine", 0],
      ["Given", 1],
    ]);
    expect(rows("conversations", "id = 'a'")[0].updated_at).not.toBe(conv("a").updatedAt);

    mod.useChatStore.setState({ conversations: [] });
    await store().loadFromDb();
    // newest stored time first: the two retitled ones, then the untouched one (autoTitled absent: true)
    expect(store().conversations.map((c) => [c.id, c.title, c.autoTitled])).toEqual([
      ["b", "Given", true],
      ["a", "Mine", false],
      ["c", "Title c", true],
    ]);
  });

  it("deleting the open one closes it; deleting another keeps the open one", async () => {
    await seed([conv("a"), conv("b")], [msg("a1", "a"), msg("b1", "b")]);
    await store().loadFromDb();
    await store().setActiveConversation("a");
    expect(store().messages.map((m) => m.id)).toEqual(["a1"]);

    store().deleteConversation("b");
    expect(store().activeConversationId).toBe("a");
    expect(store().messages.map((m) => m.id)).toEqual(["a1"]);
    expect(store().conversations.map((c) => c.id)).toEqual(["a"]);

    store().deleteConversation("a");
    expect(store().activeConversationId).toBeNull();
    expect(store().messages).toEqual([]);
    expect(store().conversations).toEqual([]);
    await waitRows("conversations", 0);
    expect(rows("messages")).toEqual([]);
  });

  it("a deletion reloads the totals from what is left once it has succeeded", async () => {
    await seed(
      [conv("a"), conv("b")],
      [
        msg("a1", "a", { role: "assistant", tokensSaved: 100, customerSavings: 1.5 }),
        // no customer savings: what the gateway saved against the cost without it
        msg("b1", "b", { role: "assistant", tokensSaved: 10, costWithVarn: 0.25, costWithoutVarn: 1 }),
        // more expensive through the gateway: saves nothing
        msg("b2", "b", { role: "assistant", tokensSaved: 5, costWithVarn: 2, costWithoutVarn: 0.5 }),
      ],
    );
    await store().loadFromDb();
    expect(store().totalTokensSaved).toBe(115);
    expect(store().totalCostSaved).toBeCloseTo(2.25, 10);
    // figures added by answers since the load are replaced by the stored ones
    store().addTokensSaved(7);
    store().deleteConversation("a");
    expect(store().totalTokensSaved).toBe(122);
    await until(() => store().totalTokensSaved === 15, "the totals reloaded");
    expect(store().totalCostSaved).toBeCloseTo(0.75, 10);
  });
});

describe("messages", () => {
  it("opening a conversation loads its messages oldest first, the answers without tag lines", async () => {
    await seed(
      [conv("a")],
      [
        msg("q", "a", { content: "[CTX] a user may write this" }),
        msg("r", "a", { role: "assistant", content: "[CTX] ctx 1\nThe answer\n[ROUTE] gpt\n" }),
      ],
    );
    await store().setActiveConversation("a");
    expect(store().activeConversationId).toBe("a");
    expect(store().messages.map((m) => [m.id, m.content])).toEqual([
      ["q", "[CTX] a user may write this"],
      ["r", "The answer"],
    ]);
  });

  it.each([
    ["null", null, undefined],
    ["an id with skipLoad", "a", { skipLoad: true }],
  ])("opening %s starts with an empty list", async (_name, id, options) => {
    await seed([conv("a")], [msg("a1", "a")]);
    await store().setActiveConversation("a");
    expect(store().messages.length).toBe(1);
    await store().setActiveConversation(id, options);
    expect(store().activeConversationId).toBe(id);
    expect(store().messages).toEqual([]);
  });

  describe("opened again", () => {
    const seedTwo = () =>
      seed(
        [conv("a"), conv("b")],
        [msg("a1", "a"), msg("a2", "a", { role: "assistant", content: "[CTX] tag\nfirst answer" }), msg("b1", "b")],
      );
    const shown = () => store().messages.map((m) => [m.id, m.content]);

    it("answers the list read before when no row has changed, without reading the rows again", async () => {
      await seedTwo();
      await store().setActiveConversation("a");
      const first = store().messages;
      await store().setActiveConversation("b");
      await store().setActiveConversation("a");
      expect(store().messages).toBe(first);
      expect(shown()).toEqual([
        ["a1", "content a1"],
        ["a2", "first answer"],
      ]);
    });

    // what another window, the send road or a sign-in may do to the rows while the list is kept
    const changes: [string, () => Promise<void> | void, string[][]][] = [
      [
        "an answer stored over its row through this window's connection",
        () => w.persistence.saveMessage(msg("a2", "a", { role: "assistant", content: "the final answer" })),
        [
          ["a1", "content a1"],
          ["a2", "the final answer"],
        ],
      ],
      [
        "a row changed in place by another connection",
        () => rawRun("UPDATE messages SET content = 'changed elsewhere' WHERE id = 'a1'"),
        [
          ["a1", "changed elsewhere"],
          ["a2", "first answer"],
        ],
      ],
      [
        "a row added by another connection",
        () =>
          rawRun(
            "INSERT INTO messages (id, conv_id, role, content, ts, user_id) VALUES ('a3', 'a', 'user', 'from quick chat', '2030-01-01T00:00:00.000Z', 'u1')",
          ),
        [
          ["a1", "content a1"],
          ["a2", "first answer"],
          ["a3", "from quick chat"],
        ],
      ],
      ["another user signed in", () => w.persistence.saveSetting("USER_ID", "u2"), []],
    ];
    it.each(changes)("reads the rows again after %s", async (_name, change, expected) => {
      await seedTwo();
      await store().setActiveConversation("a");
      await store().setActiveConversation("b");
      await change();
      await store().setActiveConversation("a");
      expect(shown()).toEqual(expected);
    });
  });

  it("a load that answers after another conversation was opened leaves the newer one alone", async () => {
    await seed([conv("a"), conv("b"), conv("new")], [msg("a1", "a"), msg("b1", "b")]);
    const first = store().setActiveConversation("a");
    store().setActiveConversation("new", { skipLoad: true });
    store().addMessage(msg("n1", "new"));
    await first;
    expect(store().activeConversationId).toBe("new");
    expect(store().messages.map((m) => m.id)).toEqual(["n1"]);

    const slow = store().setActiveConversation("a");
    const fast = store().setActiveConversation("b");
    await Promise.all([slow, fast]);
    expect(store().activeConversationId).toBe("b");
    expect(store().messages.map((m) => m.id)).toEqual(["b1"]);
  });

  it("a message is appended to the open list whatever its conversation", async () => {
    await seed([conv("a"), conv("b")], []);
    await store().setActiveConversation("a");
    store().addMessage(msg("m1", "a"));
    store().addMessage(msg("m2", "b"));
    expect(store().messages.map((m) => [m.id, m.convId])).toEqual([
      ["m1", "a"],
      ["m2", "b"],
    ]);
    await waitRows("messages", 2);
  });

  it("updates change only messages in the list, in memory only", async () => {
    await seed([conv("a")], []);
    await store().setActiveConversation("a");
    const answer = msg("r", "a", { role: "assistant", content: "" });
    store().addMessage(answer);
    await waitRows("messages", 1);
    store().updateMessageContent("r", "Hel");
    store().updateMessageContent("r", "lo");
    store().updateMessage("r", { tokensSaved: 12, requestId: "req-1" });
    const before = store().messages;
    store().updateMessageContent("elsewhere", "x");
    store().updateMessage("elsewhere", { tokensSaved: 1 });
    expect(store().messages).toBe(before);
    expect(store().messages).toEqual([{ ...answer, content: "Hello", tokensSaved: 12, requestId: "req-1" }]);
    // the empty row stays until the send road stores the finished answer
    expect(rows("messages")[0]).toMatchObject({ content: "", tokens_saved: 0, request_id: null });
  });

  it("setMessages replaces the list and stores nothing", async () => {
    store().setMessages([msg("x", "nowhere")]);
    expect(store().messages.map((m) => m.id)).toEqual(["x"]);
    store().setMessages([]);
    expect(store().messages).toEqual([]);
    // a conversation stored behind it shows that the writes before it have run
    store().addConversation(conv("marker"));
    await waitRows("conversations", 1);
    expect(rows("messages")).toEqual([]);
  });
});

describe("the answer being typed", () => {
  async function typing() {
    await seed([conv("a"), conv("b")], []);
    await store().setActiveConversation("a");
    store().addMessage(msg("q", "a"));
    store().addMessage(msg("r", "a", { role: "assistant", content: "" }));
    return store().messages;
  }
  const shown = (id: string) =>
    mod.liveContent(
      store(),
      store().messages.find((m) => m.id === id)!,
    );

  it("grows in its slot with the list untouched, and goes into its message once when settled", async () => {
    const list = await typing();
    store().typeIntoMessage("r", "Hel");
    // the other text actions of the answer reach the slot while it is typed
    store().updateMessageContent("r", "lo");
    expect(store().messages).toBe(list);
    expect(store().streaming).toMatchObject({ id: "r", text: "Hello" });
    expect(shown("r")).toBe("Hello");
    // the slot's log holds the same text, piece by piece, for a reader of the new pieces only
    const logged = (slot = store().streaming!) => slot.log.base + slot.log.pieces.slice(0, slot.count).join("");
    const first = store().streaming!;
    expect(logged()).toBe("Hello");
    store().updateMessage("r", { content: "Replaced" });
    store().typeIntoMessage("r", "!");
    expect(store().messages).toBe(list);
    expect(store().streaming!.log).not.toBe(first.log);
    expect(logged()).toBe("Replaced!");
    expect(logged(first)).toBe("Hello");
    // fields other than the text go into the message at once
    store().updateMessage("r", { tokensSaved: 7, content: "Replaced!" });
    expect(store().messages.find((m) => m.id === "r")).toMatchObject({ tokensSaved: 7, content: "" });
    store().settleStreaming();
    expect(store().streaming).toBeNull();
    expect(store().messages.find((m) => m.id === "r")).toMatchObject({ content: "Replaced!", tokensSaved: 7 });
    // settled, the message takes changes as any other
    store().updateMessageContent("r", " more");
    expect(store().streaming).toBeNull();
    expect(shown("r")).toBe("Replaced! more");
    store().settleStreaming();
    expect(shown("r")).toBe("Replaced! more");
  });

  const leaving: [string, () => unknown][] = [
    ["another conversation is opened", () => store().setActiveConversation("b")],
    ["a new conversation is started", () => store().setActiveConversation("b", { skipLoad: true })],
    ["the open conversation is deleted", () => store().deleteConversation("a")],
    ["the list is replaced", () => store().setMessages([msg("x", "b")])],
    ["the user logs out", () => store().resetForLogout()],
  ];
  it.each(leaving)("the slot closes when %s, and a late settle changes nothing", async (_, leave) => {
    await typing();
    store().typeIntoMessage("r", "partial");
    await leave();
    await until(() => store().streaming === null, "the slot closed");
    const after = store().messages;
    store().settleStreaming();
    store().updateMessageContent("r", "late");
    expect(store().messages).toBe(after);
  });

  it("a message not in the list opens no slot; typing into another settles the first", async () => {
    await typing();
    store().typeIntoMessage("elsewhere", "x");
    expect(store().streaming).toBeNull();
    store().typeIntoMessage("r", "first");
    store().typeIntoMessage("q", "!");
    expect(store().streaming).toMatchObject({ id: "q", text: "content q!" });
    expect(store().messages.find((m) => m.id === "r")?.content).toBe("first");
  });
});

describe("the open conversation's sums", () => {
  const answer = (id: string, convId: string, extra: Partial<ChatMessage>) =>
    msg(id, convId, { role: "assistant", ...extra });
  // the sums over the list as it stands, added up afresh
  const expected = () =>
    mod.sumFigures(
      store().activeConversationId === null
        ? store().messages
        : store().messages.filter((m) => m.convId === store().activeConversationId),
    );
  const close = (a: Record<string, number>, b: Record<string, number>) => {
    for (const k of Object.keys(b)) expect(a[k], k).toBeCloseTo(b[k], 12);
  };

  it("follow every change of the list without going over it again, and typing leaves them as they are", async () => {
    await seed(
      [conv("a"), conv("b")],
      [answer("a1", "a", { tokensSaved: 10, customerSavings: 0.1, customerCharge: 0.02, listpriceUsd: 0.2 })],
    );
    await store().setActiveConversation("a");
    close({ ...mod.openConversationSums(store()) }, { ...expected() });
    const steps: [string, () => void][] = [
      ["an answer", () => store().addMessage(answer("a2", "a", { grossSavings: 0.3, customerSavings: 0.0024 }))],
      ["another conversation's message", () => store().addMessage(answer("b1", "b", { tokensSaved: 999 }))],
      ["headers arrive", () => store().updateMessage("a2", { tokensSaved: 5, customerCharge: 0.001 })],
      ["figures change", () => store().updateMessage("a2", { customerSavings: 0, grossSavings: 0.0001 })],
      [
        "compression counts",
        () => store().updateMessage("a1", { tokensSaved: 0, originalTokens: 90, compressedTokens: 40 }),
      ],
      ["text", () => store().updateMessageContent("a1", " more")],
    ];
    for (const [what, step] of steps) {
      step();
      const kept = store().messageSums;
      expect(kept.messages, what).toBe(store().messages);
      close({ ...kept.sums }, { ...expected() });
    }
    const sums = store().messageSums;
    store().typeIntoMessage("a2", "typed");
    store().typeIntoMessage("a2", " on");
    expect(store().messageSums).toBe(sums);
    // an amount taken out again leaves no rounding that would count as savings
    store().updateMessage("a2", { customerSavings: 0.0001 });
    store().updateMessage("a2", { customerSavings: 0 });
    store().updateMessage("a1", { customerSavings: 0 });
    expect(mod.openConversationSums(store()).customerSavings).toBe(0);
  });

  it("a list put in from outside the actions is summed for the conversation it belongs to", async () => {
    mod.useChatStore.setState({
      activeConversationId: "a",
      messages: [answer("x", "a", { tokensSaved: 3 }), answer("y", "b", { tokensSaved: 4 })],
    });
    expect(mod.openConversationSums(store()).tokens).toBe(3);
    mod.useChatStore.setState({ activeConversationId: null });
    expect(mod.openConversationSums(store()).tokens).toBe(7);
  });
});

describe("the user's own rows", () => {
  it("a load shows only the signed-in user's conversations, messages and totals", async () => {
    await seed([conv("mine")], [msg("m", "mine", { role: "assistant", tokensSaved: 3, customerSavings: 0.5 })]);
    await w.persistence.saveSetting("USER_ID", "u2");
    await seed([conv("theirs")], [msg("t", "theirs", { role: "assistant", tokensSaved: 40, customerSavings: 9 })]);
    await w.persistence.saveSetting("USER_ID", "u1");

    await store().loadFromDb();
    expect(store().conversations.map((c) => c.id)).toEqual(["mine"]);
    expect([store().totalTokensSaved, store().totalCostSaved]).toEqual([3, 0.5]);
    await store().setActiveConversation("theirs");
    expect(store().messages).toEqual([]);
  });
});

describe("totals and the memory graph", () => {
  // [action, argument, change of the total]
  const adds: ["addTokensSaved" | "addCostSaved", number | undefined, number][] = [
    ["addTokensSaved", 12, 12],
    ["addTokensSaved", 0, 0],
    ["addTokensSaved", -5, 0],
    ["addTokensSaved", undefined, 0],
    ["addTokensSaved", Number.NaN, 0],
    ["addTokensSaved", Number.POSITIVE_INFINITY, 0],
    ["addCostSaved", 0.25, 0.25],
    ["addCostSaved", -0.25, 0],
    ["addCostSaved", undefined, 0],
    ["addCostSaved", Number.NaN, 0],
  ];
  it.each(adds)("%s(%s) adds %s", (action, value, change) => {
    mod.useChatStore.setState({ totalTokensSaved: 100, totalCostSaved: 1 });
    store()[action](value);
    const total = action === "addTokensSaved" ? store().totalTokensSaved - 100 : store().totalCostSaved - 1;
    expect(total).toBeCloseTo(change, 10);
  });

  it("memory points of conversations opened one after the other stay in one list", async () => {
    await seed([conv("a"), conv("b")], []);
    await store().setActiveConversation("a");
    store().addMemoryPoint({ turn: 2, memory: 100, compressionRatio: 0.5 });
    await store().setActiveConversation("b");
    store().addMemoryPoint({ turn: 2, memory: 140 });
    await store().setActiveConversation(null);
    expect(store().memoryPoints).toEqual([
      { turn: 2, memory: 100, compressionRatio: 0.5 },
      { turn: 2, memory: 140 },
    ]);
  });
});

describe("resetForLogout", () => {
  it("empties the user's state and keeps the model, the budget and a waiting prompt", async () => {
    await seed([conv("a")], [msg("a1", "a", { role: "assistant", tokensSaved: 9, customerSavings: 1 })]);
    await store().loadFromDb();
    await store().setActiveConversation("a");
    store().addMemoryPoint({ turn: 1, memory: 10 });
    store().setSelectedModelId("claude-3-5-sonnet");
    store().setBudgetLevel(5);
    store().setLoading(true);
    store().setPendingSeedPrompt({ text: "Hei", autoSend: true });

    store().resetForLogout();
    const s = store();
    expect({
      conversations: s.conversations,
      activeConversationId: s.activeConversationId,
      messages: s.messages,
      memoryPoints: s.memoryPoints,
      totals: [s.totalTokensSaved, s.totalCostSaved],
      isLoading: s.isLoading,
      kept: [s.selectedModelId, s.budgetLevel, s.pendingSeedPrompt],
    }).toEqual({
      conversations: [],
      activeConversationId: null,
      messages: [],
      memoryPoints: [],
      totals: [0, 0],
      isLoading: false,
      kept: ["claude-3-5-sonnet", 5, { text: "Hei", autoSend: true }],
    });
    // the stored rows stay for the next sign-in
    expect(rows("conversations").length).toBe(1);
  });

  it("drops loads that answer after it", async () => {
    await seed([conv("a")], [msg("a1", "a", { tokensSaved: 9 })]);
    const load = store().loadFromDb();
    const open = store().setActiveConversation("a");
    store().resetForLogout();
    await Promise.all([load, open]);
    expect([store().conversations, store().messages, store().totalTokensSaved]).toEqual([[], [], 0]);
  });
});

describe("failures", () => {
  let console: ReturnType<typeof captureConsole>;
  beforeEach(() => {
    console = captureConsole();
  });
  afterEach(() => console.restore());

  it("a failed write keeps memory, is logged once and reported once", async () => {
    await seed([conv("a")], []);
    const reported: string[] = [];
    const stop = mod.reportWriteFailuresTo((e) => reported.push(e));
    rawRun(
      "CREATE TRIGGER refuse BEFORE INSERT ON messages WHEN NEW.content = 'boom' BEGIN SELECT RAISE(ABORT, 'disk says no'); END",
    );
    store().addMessage(msg("bad", "a", { content: "boom" }));
    store().addMessage(msg("good", "a"));
    await waitRows("messages", 1);
    expect(rows("messages").map((r) => r.id)).toEqual(["good"]);
    expect(store().messages.map((m) => m.id)).toEqual(["bad", "good"]);
    expect(reported).toEqual([expect.stringContaining("disk says no")]);
    expect(console.lines.filter((l) => l.startsWith("[chatStore]"))).toEqual([expect.stringContaining("disk says no")]);

    stop();
    store().addMessage(msg("bad2", "a", { content: "boom" }));
    store().addConversation(conv("marker"));
    await waitRows("conversations", 2);
    expect(reported.length).toBe(1);
  });

  it("a failed deletion keeps the totals as they were", async () => {
    await seed([conv("a")], [msg("a1", "a", { tokensSaved: 4 })]);
    await store().loadFromDb();
    rawRun("CREATE TRIGGER refuse BEFORE DELETE ON conversations BEGIN SELECT RAISE(ABORT, 'locked'); END");
    store().addTokensSaved(6);
    store().deleteConversation("a");
    await until(() => console.lines.some((l) => l.includes("locked")), "the failure logged");
    expect(store().conversations).toEqual([]);
    expect(store().totalTokensSaved).toBe(10);
    expect(rows("messages").length).toBe(1);
  });

  it("failed loads are logged and change nothing", async () => {
    await seed([conv("a")], [msg("a1", "a")]);
    await store().loadFromDb();
    await store().setActiveConversation("a");
    store().addTokensSaved(3);
    const before = store();
    rawRun("ALTER TABLE conversations RENAME TO conversations_gone; ALTER TABLE messages RENAME TO messages_gone");

    await store().loadFromDb();
    await store().loadMessagesForConversation("a");
    expect(store().conversations).toBe(before.conversations);
    expect(store().messages).toBe(before.messages);
    expect(store().totalTokensSaved).toBe(3);
    expect(console.lines.map((l) => l.split(":")[0])).toEqual([
      "[chatStore] Failed to load from DB, using in-memory",
      "[chatStore] Failed to load messages",
    ]);
  });
});

describe("stripOrvekTags", () => {
  const cases: [string, string, string][] = [
    [
      "tag lines at the start and indented, four breaks before the last line",
      "[CTX] earlier turns\nThe answer\n \t[RECALL] invoice\n\n\n\nLast line",
      "The answer\n\nLast line",
    ],
    ["every one of the six tags", "[CTX]\n[FACTS] a\n[ROUTE] b\n[CACHE] c\n[MEMORY] d\n[RECALL] e\nText", "Text"],
    ["a tag after other text stays", "See [CTX] here\nand [MEMORY] there", "See [CTX] here\nand [MEMORY] there"],
    ["a lower-case tag stays", "[ctx] lower\n[Memory] mixed", "[ctx] lower\n[Memory] mixed"],
    ["other bracketed words stay", "[NOTE] kept\n[CTX2] kept", "[NOTE] kept\n[CTX2] kept"],
    ["only tag lines", "[CTX] a\n  [FACTS] b\n[ROUTE] c", ""],
    ["a tag line as the last line", "Answer\n[ROUTE] gpt-4o", "Answer"],
    ["Windows line breaks", "[CTX] a\r\nAnswer\r\n\r\n\r\nEnd", "Answer\n\nEnd"],
    ["two breaks stay two", "One\n\nTwo", "One\n\nTwo"],
    ["four breaks in a text without a bracket", "One\n\n\n\nTwo", "One\n\nTwo"],
    ["three Windows breaks in a text without a bracket", "One\r\n\r\n\r\nTwo", "One\n\nTwo"],
    ["blanks at both ends", "  \n Answer \n ", "Answer"],
    ["an empty text", "", ""],
  ];
  it.each(cases)("%s", (_name, text, expected) => {
    expect(mod.stripOrvekTags(text)).toBe(expected);
  });

  // the filter as the two patterns say it, over the whole text
  const byPatterns = (text: string) =>
    text
      .replace(/^[ \t]*\[(?:CTX|FACTS|ROUTE|CACHE|MEMORY|RECALL)\][^\n]*(?:\n|$)/gm, "")
      .replace(/(?:\r?\n){3,}/g, "\n\n")
      .trim();

  it("gives what the patterns give for texts made of the pieces that matter", () => {
    // tags whole and cut, blanks, every line terminator, brackets that are no tag
    const pieces = [
      "[CTX]",
      "[MEMORY] x",
      "[ROUTE",
      "]",
      "[",
      " ",
      "\t",
      "\n",
      "\r",
      "\r\n",
      "\u2028",
      "a",
      "[CTX2]",
      "ø😀",
    ];
    let seed = 7;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) % pieces.length;
    for (let n = 0; n < 3000; n++) {
      const length = 1 + (n % 24);
      let text = "";
      for (let i = 0; i < length; i++) text += pieces[next()];
      expect(mod.stripOrvekTags(text), JSON.stringify(text)).toBe(byPatterns(text));
    }
  });
});
