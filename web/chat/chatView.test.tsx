// The chat view's parts that hold the column together: the attachment reader, the drop zone's
// counter and overlay, the message list's auto-scroll, and the message item's Details panels.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChatMessage } from "@/chat/records";
import { openClient, type Client } from "@/test/client";
import { flush, until } from "@/test/services";
import { MAX_ATTACHMENT_BYTES, readAttachments } from "./attachments/readAttachments";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}

let c: Client;
beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  c = openClient();
});
afterEach(async () => {
  cleanup();
  vi.useRealTimers();
  await flush(20);
  await c.close();
});

const msg = (id: string, over: Partial<ChatMessage> = {}): ChatMessage => ({
  id,
  convId: "c1",
  role: "assistant",
  content: `answer ${id}`,
  ts: "2026-01-01T00:00:00.000Z",
  tokensSaved: 0,
  recallCount: 0,
  ...over,
});

describe("attachment reader", () => {
  const file = (name: string, content: string, type = "") => new File([content], name, { type });
  it("text by extension in any case, by media type, placeholders for the rest, in order", async () => {
    const items = await readAttachments(
      [
        file("main.PY", "print(1)"),
        file("Makefile", "all:\n\ttrue"),
        file("notes", "plain", "text/plain"),
        file("report.pdf", "%PDF-1.7", "application/pdf"),
        file("archive.tar.gz", "\x1f\x8b"),
        file("noext", "?"),
      ],
      "File attached",
    );
    expect(items).toEqual([
      { name: "main.PY", content: "print(1)" },
      { name: "Makefile", content: "all:\n\ttrue" },
      { name: "notes", content: "plain" },
      { name: "report.pdf", content: "[File attached: report.pdf]" },
      { name: "archive.tar.gz", content: "[File attached: archive.tar.gz]" },
      { name: "noext", content: "[File attached: noext]" },
    ]);
  });

  it("exactly at the size limit is read; one byte above is left out with the warning", async () => {
    const at = file("at.txt", "x".repeat(MAX_ATTACHMENT_BYTES));
    const above = file("above.txt", "x".repeat(MAX_ATTACHMENT_BYTES + 1));
    const items = await readAttachments([above, at], "File attached");
    expect(items.map((i) => [i.name, i.content.length])).toEqual([["at.txt", MAX_ATTACHMENT_BYTES]]);
    expect(c.log.lines).toContain(
      `[ChatView] Skipping above.txt: ${MAX_ATTACHMENT_BYTES + 1} bytes exceeds 10 MB limit`,
    );
  });

  it("a text file that cannot be read becomes its placeholder", async () => {
    const broken = file("bad.md", "x");
    broken.text = () => Promise.reject(new Error("gone"));
    expect(await readAttachments([broken], "Fil vedlagt")).toEqual([
      { name: "bad.md", content: "[Fil vedlagt: bad.md]" },
    ]);
  });
});

async function mountView() {
  const { ChatView } = await import("./ChatView");
  const { useSettingsStore } = await import("@/store/settingsStore");
  useSettingsStore.setState({ language: "en", syncFrequency: "manual" });
  render(
    <MemoryRouter>
      <ChatView />
    </MemoryRouter>,
  );
  return { column: screen.getByTestId("chat-column") };
}

describe("drop zone", () => {
  const files = (list: File[]) => ({ dataTransfer: { types: ["Files"], files: list } });

  it("nested enters and leaves keep the overlay until the pointer leaves the column", async () => {
    const { column } = await mountView();
    const inner = screen.getByTestId("message-list");
    fireEvent.dragEnter(column, files([]));
    expect(screen.queryByTestId("drop-overlay")).not.toBeNull();
    fireEvent.dragEnter(inner, files([]));
    fireEvent.dragLeave(inner, files([]));
    expect(screen.queryByTestId("drop-overlay")).not.toBeNull();
    fireEvent.dragLeave(column, files([]));
    expect(screen.queryByTestId("drop-overlay")).toBeNull();
    // a stray leave does not drive the counter below 0
    fireEvent.dragLeave(column, files([]));
    fireEvent.dragEnter(column, files([]));
    expect(screen.queryByTestId("drop-overlay")).not.toBeNull();
  });

  it("dragged text shows no overlay; every drag event is consumed", async () => {
    const { column } = await mountView();
    const enter = new Event("dragenter", { bubbles: true, cancelable: true });
    Object.defineProperty(enter, "dataTransfer", { value: { types: ["text/plain"], files: [] } });
    const outer = vi.fn();
    document.body.addEventListener("dragenter", outer);
    column.dispatchEvent(enter);
    document.body.removeEventListener("dragenter", outer);
    expect(enter.defaultPrevented).toBe(true);
    expect(outer).not.toHaveBeenCalled();
    await flush();
    expect(screen.queryByTestId("drop-overlay")).toBeNull();
  });

  it("a drop hides the overlay, resets the counter and hands the files to the reader once", async () => {
    const { column } = await mountView();
    const spy = vi.spyOn(File.prototype, "text");
    fireEvent.dragEnter(column, files([]));
    fireEvent.dragEnter(screen.getByTestId("message-list"), files([]));
    fireEvent.drop(column, files([new File(["a"], "a.ts"), new File(["b"], "big.bin")]));
    expect(screen.queryByTestId("drop-overlay")).toBeNull();
    await until(() => spy.mock.calls.length === 1, "the reading");
    fireEvent.dragEnter(column, files([]));
    fireEvent.dragLeave(column, files([]));
    expect(screen.queryByTestId("drop-overlay")).toBeNull();
  });
});

describe("message list", () => {
  let frames: FrameRequestCallback[];
  let scrolls: (ScrollIntoViewOptions | boolean | undefined)[];
  beforeEach(() => {
    frames = [];
    scrolls = [];
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((cb) => frames.push(cb));
    vi.spyOn(window, "cancelAnimationFrame").mockImplementation((id) => {
      frames[id - 1] = () => undefined;
    });
    vi.spyOn(Element.prototype, "scrollIntoView").mockImplementation((o) => void scrolls.push(o));
  });
  const runFrames = () => {
    const due = frames.splice(0);
    // ids stay valid: keep the slots
    frames.length = 0;
    for (const f of due) f(0);
  };

  // the reader's clock: a scroll of the reader's counts while the gesture lasts
  let clock = 0;
  beforeEach(() => {
    clock = 1000;
    vi.spyOn(performance, "now").mockImplementation(() => clock);
  });

  async function mountList() {
    const { MessageList, GESTURE_MS } = await import("./messages/MessageList");
    const chat = (await import("@/store/chatStore")).useChatStore;
    chat.setState({ messages: [msg("1")] });
    render(<MessageList />);
    const list = screen.getByTestId("message-list");
    let height = 1000;
    Object.defineProperty(list, "scrollHeight", { configurable: true, get: () => height });
    Object.defineProperty(list, "clientHeight", { configurable: true, value: 400 });
    // as a browser does, the scroll position stays within the content
    let top = 600;
    Object.defineProperty(list, "scrollTop", {
      configurable: true,
      get: () => top,
      set: (v: number) => (top = Math.max(0, Math.min(height - 400, v))),
    });
    const distance = () => height - list.scrollTop - 400;
    /** The reader scrolls with the wheel to `d` px from the bottom; `done` ends the gesture. */
    const wheelTo = (d: number, { done = true } = {}) => {
      fireEvent.wheel(list, { deltaY: -d });
      list.scrollTop = height - 400 - d;
      fireEvent.scroll(list);
      if (done) clock += GESTURE_MS + 1;
    };
    /** The change makes the list this much taller (what a tick or a laid-out row adds). */
    const grow = (px: number) => (height += px);
    runFrames();
    scrolls.length = 0;
    return { chat, list, wheelTo, grow, distance };
  }

  const cases: { reader: number; added: number; follows: boolean }[] = [
    { reader: 0, added: 20, follows: true },
    // judged where the reader left the list: a change of any size keeps a reader at the bottom there
    { reader: 0, added: 5000, follows: true },
    { reader: 119, added: 300, follows: true },
    { reader: 120, added: 20, follows: false },
    { reader: 200, added: 0, follows: false },
  ];
  it.each(cases)("streamed text, the reader $reader px from the bottom, $added px added", async (k) => {
    const { chat, wheelTo, grow, distance } = await mountList();
    wheelTo(k.reader);
    act(() => chat.getState().updateMessageContent("1", "more text"));
    grow(k.added);
    runFrames();
    expect(distance()).toBe(k.follows ? 0 : k.reader + k.added);
    expect(scrolls).toEqual([]);
  });

  it.each([
    { reader: 0, follows: true },
    { reader: 200, follows: false },
  ])("text typed into the streaming answer, the reader $reader px from the bottom, is shown", async (k) => {
    const { chat, wheelTo, grow, distance } = await mountList();
    const list = chat.getState().messages;
    wheelTo(k.reader);
    act(() => chat.getState().typeIntoMessage("1", " typed"));
    act(() => chat.getState().typeIntoMessage("1", " on"));
    grow(500);
    runFrames();
    expect(chat.getState().messages).toBe(list);
    expect(screen.getByTestId("message").textContent).toContain("answer 1 typed on");
    expect(distance()).toBe(k.follows ? 0 : k.reader + 500);
    // settled, the text stays where it was shown
    act(() => chat.getState().settleStreaming());
    expect(screen.getByTestId("message").textContent).toContain("answer 1 typed on");
  });

  it("while the reader scrolls the list does not move; where the reader stops decides", async () => {
    const { chat, wheelTo, grow, distance } = await mountList();
    // on the way up, still within the follow distance: the reader's scroll is not undone
    wheelTo(60, { done: false });
    act(() => chat.getState().updateMessageContent("1", " a"));
    grow(100);
    runFrames();
    expect(distance()).toBe(160);
    // stopped 200 px up: the stream goes on below the reader
    wheelTo(200);
    act(() => chat.getState().updateMessageContent("1", " b"));
    grow(100);
    runFrames();
    expect(distance()).toBe(300);
    // the list's own scrolls and layouts decide nothing
    fireEvent.scroll(screen.getByTestId("message-list"));
    act(() => chat.getState().updateMessageContent("1", " c"));
    runFrames();
    expect(distance()).toBe(300);
    // back at the bottom: followed again
    wheelTo(0);
    act(() => chat.getState().updateMessageContent("1", " d"));
    grow(100);
    runFrames();
    expect(distance()).toBe(0);
  });

  it("a new message always scrolls, smoothly, even 200 px up, and the stream is followed after it", async () => {
    const { chat, wheelTo, grow, distance } = await mountList();
    wheelTo(200);
    act(() => chat.setState({ messages: [...chat.getState().messages, msg("2")] }));
    runFrames();
    expect(scrolls).toEqual([{ behavior: "smooth", block: "end" }]);
    act(() => chat.getState().updateMessageContent("2", "streamed"));
    grow(400);
    runFrames();
    expect(distance()).toBe(0);
  });

  it("many changes within one frame scroll once", async () => {
    const { chat, list, wheelTo } = await mountList();
    wheelTo(10);
    let writes = 0;
    Object.defineProperty(list, "scrollTop", {
      configurable: true,
      get: () => 590,
      set: () => void writes++,
    });
    for (let i = 0; i < 5; i++) act(() => chat.getState().updateMessageContent("1", "text " + i));
    runFrames();
    expect(writes).toBe(1);
  });
});

describe("a long conversation", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });
  it("draws a window of its messages, follows the reader's scrolling and still scrolls to a new message", async () => {
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((cb) => frames.push(cb));
    const scrolls: unknown[] = [];
    vi.spyOn(Element.prototype, "scrollIntoView").mockImplementation((o) => void scrolls.push(o));
    // a list 500 px high, each message 96 px (measured when drawn: happy-dom has no sizes to observe)
    vi.stubGlobal("ResizeObserver", undefined);
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.dataset.testid === "message-list" ? 500 : 0;
    });
    vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(
      () => ({ height: 96, width: 400, top: 0, left: 0, bottom: 96, right: 400, x: 0, y: 0 }) as DOMRect,
    );
    const { MessageList, WINDOW_FROM } = await import("./messages/MessageList");
    const chat = (await import("@/store/chatStore")).useChatStore;
    const many = Array.from({ length: 2000 }, (_, i) => msg("m" + i));
    chat.setState({ messages: many });
    render(<MessageList />);
    const list = screen.getByTestId("message-list");
    const shown = () => screen.queryAllByTestId("message").map((e) => e.textContent);
    await flush();
    expect(shown().length).toBeGreaterThan(0);
    expect(shown().length).toBeLessThan(50);
    expect(shown()[0]).toMatch(/^answer m0Details/);
    // the reader scrolls far down: the window moves with the scroll position
    act(() => {
      list.scrollTop = 96_000;
      list.dispatchEvent(new Event("scroll"));
    });
    await flush();
    expect(shown().length).toBeLessThan(50);
    expect(shown()).not.toContain("answer m0");
    expect(shown().some((t) => parseInt(t?.slice("answer m".length) ?? "") > 800)).toBe(true);
    // a short conversation is drawn whole
    act(() => chat.setState({ messages: many.slice(0, WINDOW_FROM - 1) }));
    expect(shown()).toHaveLength(WINDOW_FROM - 1);
    // the window itself scrolls smoothly to its end (here as high as the 2,001 drawn rows make it),
    // following the rows it draws on the way
    Object.defineProperty(list, "scrollHeight", { configurable: true, value: 2001 * 96 + 2000 * 12 });
    const scrollTo = vi.spyOn(list, "scrollTo");
    act(() => chat.setState({ messages: [...many, msg("new")] }));
    for (const f of frames.splice(0)) f(0);
    expect(scrollTo).toHaveBeenLastCalledWith({ top: 2001 * 96 + 2000 * 12 - 500, behavior: "smooth" });
    expect(scrolls).toEqual([]);
  });
});

describe("message item", () => {
  async function item(m: ChatMessage, settings: Record<string, unknown> = {}) {
    const { MessageItem } = await import("./messages/MessageItem");
    const s = (await import("@/store/settingsStore")).useSettingsStore;
    s.setState({ language: "en", currency: "usd", showSavingsBox: true, demoMode: false, ...settings });
    return render(<MessageItem message={m} />);
  }
  const full = msg("a", {
    recallCount: 2,
    recallKeywords: ["k"],
    compressionRatio: 0.6,
    customerCharge: 0.01,
    mode: "passive",
    modelUsed: "gpt-4o-mini",
    routingReason: "cheapest",
    qrvData: { confidence: 80 },
  });

  it("Details opens the panels in their order; a settled message is closed when drawn anew", async () => {
    const { container, unmount } = await item(full);
    const toggle = screen.getByRole("button", { name: /Details/ });
    expect(toggle.textContent).toBe("Details ▾");
    fireEvent.click(toggle);
    expect(toggle.textContent).toBe("Details ▴");
    const details = screen.getByTestId("message-details");
    const order = [...details.children].map(
      (e) =>
        e.getAttribute("data-testid") ?? e.querySelector("[data-testid]")?.getAttribute("data-testid") ?? e.textContent,
    );
    expect(order).toEqual([
      "🧠 ORVEK recalled 2 memories",
      "compression-bar",
      "savings-box",
      "mode-badge",
      "model-tag",
      "trust-pill",
    ]);
    expect(container.querySelector("[data-testid=model-tag]")?.textContent).toBe("gpt-4o-mini— cheapest");
    unmount();
    await item(full);
    expect(screen.queryByTestId("message-details")).toBeNull();
  });

  it("no recall panel on a first turn; no trust pill at confidence 0; no toggle without the setting or for the user", async () => {
    await item(msg("b", { recallCount: 2, firstTurn: true, qrvData: { confidence: 0 } }));
    fireEvent.click(screen.getByRole("button", { name: /Details/ }));
    expect(screen.queryByText(/ORVEK recalled/)).toBeNull();
    expect(screen.queryByTestId("trust-pill")).toBeNull();
    expect(screen.getByTestId("mode-badge").getAttribute("data-kind")).toBe("first-turn");
    cleanup();
    await item(msg("c"), { showSavingsBox: false });
    expect(screen.queryByRole("button", { name: /Details/ })).toBeNull();
    cleanup();
    await item(msg("d", { role: "user", content: "[CTX] kept for the user" }));
    expect(screen.queryByRole("button", { name: /Details/ })).toBeNull();
    expect(screen.getByText("[CTX] kept for the user")).toBeTruthy();
  });

  // what the bubble of an answer shows: its text, the generating indicator while its stream is
  // awaited, or the notice once the answer has ended without text
  const INDICATOR = "indicator";
  // receiving: the answer whose stream is awaited (this one, another or none)
  type Receiving = "this" | "other" | null;
  const bubbles: [string, Partial<ChatMessage>, { receiving: Receiving; language?: string }, string][] = [
    ["being received, no text yet", { content: "" }, { receiving: "this" }, INDICATOR],
    [
      "being received, only tag lines so far",
      { content: "[ROUTE] gpt\n[CTX] 3 turns\n" },
      { receiving: "this" },
      INDICATOR,
    ],
    ["being received, with text", { content: "[ROUTE] gpt\nHalf" }, { receiving: "this" }, "Half"],
    ["ended without text", { content: "" }, { receiving: null }, "No answer text was received."],
    ["ended with only tag lines", { content: "[CTX] 3 turns\n" }, { receiving: null }, "No answer text was received."],
    [
      "ended without text, in Norwegian",
      { content: "" },
      { receiving: null, language: "nb" },
      "Ingen svartekst ble mottatt.",
    ],
    ["another answer is being received", { content: "" }, { receiving: "other" }, "No answer text was received."],
  ];
  it.each(bubbles)("%s", async (_name, over, { receiving, language }, want) => {
    const chat = (await import("@/store/chatStore")).useChatStore;
    const m = msg("e", over);
    chat.setState({ receivingId: receiving === "this" ? m.id : receiving === "other" ? "another-answer" : null });
    await item(m, language ? { language } : {});
    const status = screen.queryByRole("status");
    if (want === INDICATOR) {
      expect(status?.getAttribute("aria-label")).toBe("Generating response");
      expect(screen.queryByTestId("message-empty")).toBeNull();
    } else {
      expect(status).toBeNull();
      expect(screen.getByTestId("message").querySelector("div")?.textContent).toBe(want);
    }
  });

  it("the indicator gives way to the notice when the stream ends without text, and its clock stops", async () => {
    vi.useFakeTimers();
    const chat = (await import("@/store/chatStore")).useChatStore;
    const m = msg("g", { content: "" });
    chat.setState({ messages: [m], receivingId: m.id });
    await item(m);
    act(() => vi.advanceTimersByTime(8000));
    expect(screen.getByRole("status").textContent).toBe("8s");
    act(() => chat.getState().setReceiving(null));
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.getByTestId("message-empty").textContent).toBe("No answer text was received.");
    act(() => vi.advanceTimersByTime(5000));
    expect(screen.queryByText(/^\d+s$/)).toBeNull();
  });

  it("the demo mode opens the trust panel inline", async () => {
    await item(msg("f", { qrvData: { confidence: 95 } }), { demoMode: true });
    fireEvent.click(screen.getByRole("button", { name: /Details/ }));
    expect(screen.getByTestId("trust-panel")).toBeTruthy();
  });
});
