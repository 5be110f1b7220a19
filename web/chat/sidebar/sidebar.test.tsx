// The conversation sidebar on the rig's real SQLite: day groups across midnight, new, rename and
// delete, export through the save dialog to a real file, and the server totals with their
// delayed reload.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ChatMessage, Conversation } from "@/chat/records";
import { openClient, WEB_BASE, type Client } from "@/test/client";
import { rawDb } from "@/test/helpers";
import { fakeTimers, flush, json, until } from "@/test/services";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}

const HISTORY = WEB_BASE + "/api/usage/history";
// one entry, so the summary's figures stand
const TOTALS = {
  entries: [{ timestamp: "2026-01-01T00:00:00Z", tokens_used: 1 }],
  summary: { total_tokens_used: 12345, total_savings_usd: 2.5, total_customer_savings_usd: 1.5 },
};
let c: Client;

async function open(options: { dialogAnswers?: unknown[] } = {}) {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  c = openClient(options);
  c.signIn();
  c.web.on("GET", HISTORY, json(200, TOTALS));
  const persistence = await import("@/lib/persistence");
  await persistence.saveSetting("USER_ID", "u1");
  const { ChatSidebar } = await import("./ChatSidebar");
  const { useChatStore } = await import("@/store/chatStore");
  const { useSettingsStore } = await import("@/store/settingsStore");
  useSettingsStore.setState({ language: "en", currency: "usd", syncFrequency: "manual" });
  return { ChatSidebar, useChatStore, persistence, store: () => useChatStore.getState() };
}

afterEach(async () => {
  cleanup();
  vi.useRealTimers();
  // the chat store's queued writes reach the database before it closes
  await flush(40);
  await c.close();
});

const conv = (id: string, over: Partial<Conversation> = {}): Conversation => ({
  id,
  title: `Title ${id}`,
  createdAt: "2025-01-01T10:00:00.000Z",
  updatedAt: "2025-01-01T10:00:00.000Z",
  ...over,
});
const msg = (id: string, convId: string, over: Partial<ChatMessage> = {}): ChatMessage => ({
  id,
  convId,
  role: "user",
  content: `content ${id}`,
  ts: "2025-01-01T10:00:00.000Z",
  tokensSaved: 0,
  recallCount: 0,
  ...over,
});

const groups = () =>
  [...document.querySelectorAll("section[data-group]")].map((s) => [
    s.getAttribute("data-group"),
    [...s.querySelectorAll("button")].map((b) => b.textContent),
  ]);

describe("day groups", () => {
  it("by local calendar date; a conversation from 23:59 moves to yesterday after midnight", async () => {
    const { ChatSidebar, useChatStore } = await open();
    fakeTimers();
    const late = new Date(2026, 4, 10, 23, 59, 0);
    vi.setSystemTime(late);
    const at = (d: Date) => ({ createdAt: d.toISOString(), updatedAt: d.toISOString() });
    useChatStore.setState({
      conversations: [
        conv("a", at(late)),
        conv("b", at(new Date(2026, 4, 9, 0, 0, 1))),
        conv("c", at(new Date(2026, 4, 10, 0, 0, 0))),
        conv("d", at(new Date(2026, 4, 8, 23, 59, 59))),
        conv("e", { createdAt: "not a date" }),
      ],
    });
    render(<ChatSidebar />);
    expect(groups()).toEqual([
      ["today", ["Title a", "Title c"]],
      ["yesterday", ["Title b"]],
      ["older", ["Title d", "Title e"]],
    ]);
    vi.setSystemTime(new Date(2026, 4, 11, 0, 1, 0));
    act(() => useChatStore.setState({ conversations: [...useChatStore.getState().conversations] }));
    expect(groups()).toEqual([
      ["yesterday", ["Title a", "Title c"]],
      ["older", ["Title b", "Title d", "Title e"]],
    ]);
  });

  it("no conversations: the empty note and no group", async () => {
    const { ChatSidebar } = await open();
    render(<ChatSidebar />);
    expect(screen.getByText("No conversations yet")).toBeTruthy();
    expect(groups()).toEqual([]);
  });

  it("a quick-chat title shows the zap icon and the question alone", async () => {
    const { ChatSidebar, useChatStore } = await open();
    useChatStore.setState({ conversations: [conv("q", { title: "⚡  What is 2+2?" }), conv("n")] });
    render(<ChatSidebar />);
    const rows = screen.getAllByTestId("conversation-row");
    expect(rows.map((r) => r.textContent)).toEqual(["What is 2+2?", "Title n"]);
    expect(rows[0].querySelector("[data-testid=quick-icon]")).not.toBeNull();
    expect(rows[1].querySelector("[data-testid=quick-icon]")).toBeNull();
  });
});

describe("actions", () => {
  const menu = (title: string) => fireEvent.contextMenu(screen.getByText(title), { clientX: 30, clientY: 40 });

  it("new conversation: in front, open, empty and stored", async () => {
    const { ChatSidebar, store, persistence } = await open();
    render(<ChatSidebar />);
    fireEvent.click(screen.getByText("New conversation"));
    const [first] = store().conversations;
    expect(first.title).toBe("New conversation");
    expect(first.createdAt).toBe(first.updatedAt);
    expect(store().activeConversationId).toBe(first.id);
    expect(store().messages).toEqual([]);
    await until(() => true);
    let stored: Conversation[] = [];
    await until(() => {
      void persistence.loadConversations().then((l) => (stored = l));
      return stored.some((s) => s.id === first.id);
    }, "the stored conversation");
  });

  it("a new conversation the database refuses is marked as not saved until a later write stores it", async () => {
    const { ChatSidebar, store, persistence } = await open();
    await persistence.loadConversations(); // the database is open and ready
    const refuse = (sql: string) => {
      const db = rawDb(c.data.dbPath);
      db.exec(sql);
      db.close();
    };
    refuse("CREATE TRIGGER refuse BEFORE INSERT ON conversations BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
    render(<ChatSidebar />);
    fireEvent.click(screen.getByText("New conversation"));
    const row = screen.getByTestId("conversation-row");
    await until(() => within(row).queryByRole("note") !== null, "the mark");
    expect(within(row).getByRole("note").getAttribute("aria-label")).toMatch(/^Not saved: /);
    refuse("DROP TRIGGER refuse");
    act(() => store().addConversation(conv("next")));
    await until(() => screen.queryAllByRole("note").length === 0, "the mark gone");
    expect((await persistence.loadConversations()).map((x) => x.id).sort()).toEqual(
      [store().conversations[1].id, "next"].sort(),
    );
  });

  it("rename: Enter and leaving the field commit the trimmed text; blanks and Escape keep the title", async () => {
    const { ChatSidebar, useChatStore, store } = await open();
    useChatStore.setState({ conversations: [conv("a"), conv("b")] });
    render(<ChatSidebar />);
    const cases: { type: string; end: "Enter" | "Escape" | "blur"; want: string }[] = [
      { type: "  New name  ", end: "Enter", want: "New name" },
      { type: "   ", end: "Enter", want: "New name" },
      { type: "Other", end: "Escape", want: "New name" },
      { type: "Blurred", end: "blur", want: "Blurred" },
    ];
    for (const k of cases) {
      menu(store().conversations[0].title);
      fireEvent.click(screen.getByRole("menuitem", { name: "Rename" }));
      expect(screen.queryByRole("menu")).toBeNull();
      const field = screen.getByRole("textbox");
      expect(document.activeElement).toBe(field);
      expect((field as HTMLInputElement).value).toBe(store().conversations[0].title);
      fireEvent.change(field, { target: { value: k.type } });
      if (k.end === "blur") fireEvent.blur(field);
      else fireEvent.keyDown(field, { key: k.end });
      expect(screen.queryByRole("textbox")).toBeNull();
      expect(store().conversations[0].title).toBe(k.want);
    }
    expect(store().conversations[1].title).toBe("Title b");
  });

  it("delete at once: another conversation leaves the open one; the open one closes it", async () => {
    const { ChatSidebar, useChatStore, store } = await open();
    useChatStore.setState({
      conversations: [conv("a"), conv("b"), conv("c")],
      activeConversationId: "b",
      messages: [msg("m1", "b")],
    });
    render(<ChatSidebar />);
    menu("Title a");
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete" }));
    expect(c.bridge.messages).toEqual([]);
    expect(store().conversations.map((x) => x.id)).toEqual(["b", "c"]);
    expect(store().activeConversationId).toBe("b");
    expect(store().messages).toHaveLength(1);
    menu("Title b");
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete" }));
    expect(store().conversations.map((x) => x.id)).toEqual(["c"]);
    expect(store().activeConversationId).toBeNull();
    expect(store().messages).toEqual([]);
  });

  it("the layer under the menu closes it; a row click opens that conversation from the database", async () => {
    const { ChatSidebar, useChatStore, store, persistence } = await open();
    await persistence.saveConversation(conv("a"));
    await persistence.saveMessage(msg("m1", "a"));
    useChatStore.setState({ conversations: [conv("a")], activeConversationId: "a", messages: [msg("stale", "a")] });
    render(<ChatSidebar />);
    menu("Title a");
    expect(screen.getByRole("menu").getAttribute("style")).toContain("left: 30px");
    fireEvent.click(screen.getByTestId("menu-layer"));
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(screen.getByText("Title a"));
    await until(() => store().messages[0]?.id === "m1", "the stored messages");
    expect(screen.getByText("Title a").closest("button")?.getAttribute("aria-current")).toBe("true");
  });
});

describe("export", () => {
  it("the record: keys in order, absent fields left out, two-space indent, UTC time with milliseconds", async () => {
    const { buildExport } = await import("../export");
    const text = buildExport(
      { id: "c1", title: "T", createdAt: "a", updatedAt: "b", autoTitled: undefined },
      [msg("m1", "c1", { modelUsed: undefined, balanceAfter: null, tokensSaved: 3 })],
      new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 6)),
    );
    expect(Object.keys(JSON.parse(text))).toEqual(["conversation", "messages", "exportedAt"]);
    expect(text).toBe(
      JSON.stringify(
        {
          conversation: { id: "c1", title: "T", createdAt: "a", updatedAt: "b" },
          messages: [
            {
              id: "m1",
              convId: "c1",
              role: "user",
              content: "content m1",
              ts: "2025-01-01T10:00:00.000Z",
              tokensSaved: 3,
              recallCount: 0,
            },
          ],
          exportedAt: "2026-01-02T03:04:05.006Z",
        },
        null,
        2,
      ),
    );
    expect(text.split("\n")[1]).toBe('  "conversation": {');
  });

  const names: [string, string][] = [
    ["", "conversation.json"],
    ["Plain123", "Plain123.json"],
    ["⚡ What is 2+2?", "-What-is-2-2-.json"],
    ["Æøå rapport / Q1", "-rapport-Q1.json"],
    ["a   b", "a-b.json"],
  ];
  for (const [title, want] of names)
    it(`file name for ${JSON.stringify(title)}`, async () =>
      expect((await import("../export")).exportFileName(title)).toBe(want));

  it("a conversation that is not open is read from the database; the open one from memory", async () => {
    const dir = () => c.data.dir;
    const { ChatSidebar, useChatStore, persistence } = await open({ dialogAnswers: [null, "OUT1", "OUT2"] });
    await persistence.saveConversation(conv("stored", { title: "Stored one" }));
    await persistence.saveMessage(msg("s1", "stored", { content: "first", ts: "2025-01-01T10:00:00.000Z" }));
    await persistence.saveMessage(
      msg("s2", "stored", { role: "assistant", content: "second", ts: "2025-01-01T10:00:01.000Z", modelUsed: "m" }),
    );
    useChatStore.setState({
      conversations: [conv("open", { title: "Open one" }), conv("stored", { title: "Stored one" })],
      activeConversationId: "open",
      messages: [msg("o1", "open", { content: "in memory only" })],
    });
    render(<ChatSidebar />);
    const exportOf = async (title: string) => {
      fireEvent.contextMenu(screen.getByText(title));
      fireEvent.click(screen.getByRole("menuitem", { name: "Export" }));
      expect(screen.queryByRole("menu")).toBeNull();
      await flush(20);
    };
    // the first dialog is cancelled: nothing is written
    await exportOf("Stored one");
    const saves = () => c.bridge.calls.filter((x) => x.cmd === "plugin:dialog|save");
    await until(() => saves().length === 1, "the first dialog");
    expect(saves()[0].args).toEqual({
      options: { defaultPath: "Stored-one.json", filters: [{ name: "JSON", extensions: ["json"] }] },
    });
    expect(c.bridge.calls.some((x) => x.cmd === "write_text_file")).toBe(false);
    // the answers are file names inside the data folder
    c.bridge.calls.length = 0;
    const out1 = join(dir(), "out1.json");
    const out2 = join(dir(), "out2.json");
    const paths: Record<string, string> = { OUT1: out1, OUT2: out2 };
    const realInvoke = c.bridge.invoke.bind(c.bridge);
    c.bridge.invoke = async (cmd, args) => {
      const answer = await realInvoke(cmd, args);
      if (cmd === "plugin:dialog|save" && typeof answer === "string") return paths[answer];
      return answer;
    };
    await exportOf("Stored one");
    await until(() => c.bridge.calls.some((x) => x.cmd === "write_text_file"), "the write");
    const stored = JSON.parse(readFileSync(out1, "utf8"));
    expect(stored.conversation.title).toBe("Stored one");
    expect(stored.messages.map((m: ChatMessage) => [m.id, m.content])).toEqual([
      ["s1", "first"],
      ["s2", "second"],
    ]);
    expect(stored.exportedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    // an answer being typed is exported with the text typed so far
    useChatStore.getState().typeIntoMessage("o1", ", typed on");
    await exportOf("Open one");
    await until(() => c.bridge.calls.filter((x) => x.cmd === "write_text_file").length === 2, "the second write");
    const open1 = JSON.parse(readFileSync(out2, "utf8"));
    expect(open1.messages.map((m: ChatMessage) => m.content)).toEqual(["in memory only, typed on"]);
  });

  it("a failed write: the console warning and the alert with the error text; the store is unchanged", async () => {
    const { ChatSidebar, useChatStore, store } = await open({ dialogAnswers: ["/no/such/folder/x.json"] });
    useChatStore.setState({ conversations: [conv("a")], activeConversationId: "a", messages: [msg("m", "a")] });
    render(<ChatSidebar />);
    fireEvent.contextMenu(screen.getByText("Title a"));
    fireEvent.click(screen.getByRole("menuitem", { name: "Export" }));
    await until(() => c.bridge.messages.length === 1, "the alert");
    const alert = c.bridge.messages[0] as { kind: string; message: string };
    expect(alert.kind).toBe("error");
    expect(alert.message).toMatch(/^Error: Failed to write \/no\/such\/folder\/x\.json: /);
    expect(c.log.lines.some((l) => l.startsWith("[ChatSidebar] export failed: Failed to write"))).toBe(true);
    expect(store().conversations).toHaveLength(1);
    expect(store().messages).toHaveLength(1);
  });
});

describe("server totals", () => {
  const totalsText = () => screen.getByTestId("sidebar-totals").textContent;

  it("0 until the first load, then the account's figures; a failed load keeps them", async () => {
    const { ChatSidebar } = await open();
    c.web.on("GET", HISTORY, json(500, "down"));
    const { unmount } = render(<ChatSidebar />);
    expect(totalsText()).toBe("Total — all conversations+0 tokens$0.000000 saved");
    unmount();
    c.web.on("GET", HISTORY, json(200, TOTALS));
    render(<ChatSidebar />);
    await until(() => totalsText()?.includes("12,345") === true, "the totals");
    expect(totalsText()).toBe("Total — all conversations+12,345 tokens$1.5000 saved");
  });

  it("a burst of new messages loads once, 1,200 ms after the last; an empty conversation none", async () => {
    const { ChatSidebar, useChatStore } = await open();
    fakeTimers();
    render(<ChatSidebar />);
    await flush(20);
    const loads = () => c.web.requests("GET", HISTORY).length / 4;
    expect(loads()).toBe(1);
    for (let n = 1; n <= 3; n++) {
      act(() => useChatStore.setState({ messages: Array.from({ length: n }, (_, i) => msg(`m${i}`, "a")) }));
      act(() => vi.advanceTimersByTime(1000));
    }
    await flush(20);
    expect(loads()).toBe(1);
    act(() => vi.advanceTimersByTime(200));
    await until(() => loads() === 2, "the delayed load");
    act(() => useChatStore.setState({ messages: [] }));
    act(() => vi.advanceTimersByTime(5000));
    await flush(20);
    expect(loads()).toBe(2);
  });
});
