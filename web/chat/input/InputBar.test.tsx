// The input bar and the message list on the test rig: typing and Enter stream an answer into the list, the
// stop button replaces the send button while it runs, and only the streaming answer's item draws
// again while it streams. Then the bar's own features: attachments (picker, drop, pasted paths),
// the command menu, the save chip, the budget slider and the bars above the input.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Profiler, type ReactNode } from "react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { lookup } from "@/shell/i18n/dictionary";
import { chunk, openChatRig, type ChatRig } from "../../test/chatRig";
import { json, until } from "../../test/services";
import { scaled } from "../../test/timeFactor";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}

let rig: ChatRig;
beforeEach(async () => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  rig = await openChatRig();
  // the store module outlives the rig's fresh modules: start each test from its first state
  rig.chat.useChatStore.setState(rig.chat.useChatStore.getInitialState(), true);
});
afterEach(async () => {
  cleanup();
  await rig.close();
});

const chat = () => rig.chat.useChatStore.getState();

function Where() {
  const l = useLocation();
  return <output data-testid="where">{l.pathname + l.search}</output>;
}

async function mount(extra?: ReactNode) {
  const { InputBar } = await import("./InputBar");
  const { MessageList } = await import("../messages/MessageList");
  const { useAttachments } = await import("../attachments/useAttachments");
  const onParentDrop = vi.fn();
  function Chat() {
    const attachments = useAttachments();
    return (
      <div onDrop={onParentDrop}>
        <MessageList />
        <InputBar {...attachments} />
        {extra}
      </div>
    );
  }
  let commits = 0;
  render(
    <MemoryRouter initialEntries={["/chat"]}>
      <Profiler id="chat" onRender={() => void commits++}>
        <Routes>
          <Route path="*" element={<Chat />} />
        </Routes>
        <Where />
      </Profiler>
    </MemoryRouter>,
  );
  return { commits: () => commits, onParentDrop };
}

/** Waits, with React's updates applied between the checks, until `check` holds. */
const settle = (check: () => boolean, what: string) =>
  waitFor(
    () => {
      if (!check()) throw new Error("never happened: " + what);
    },
    { timeout: scaled(5000) },
  );

const box = () => screen.getByTestId("chat-input") as HTMLTextAreaElement;
const chipNames = () => screen.queryAllByTestId("attachment-chip").map((c) => c.textContent);

describe("ChatView", () => {
  it("sends on Enter, shows the stop button while the answer streams, and shows the answer", async () => {
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    rig.answer(async () => {
      await held;
      return { steps: [chunk("Hei "), chunk("på deg")] };
    });
    await mount();
    const box = screen.getByTestId("chat-input") as HTMLTextAreaElement;
    expect(box.placeholder).toBe(lookup("en", "chat.placeholder"));
    fireEvent.change(box, { target: { value: "Hello there" } });
    // Shift+Enter is a new line, not a send
    fireEvent.keyDown(box, { key: "Enter", shiftKey: true });
    expect(chat().messages).toEqual([]);
    fireEvent.keyDown(box, { key: "Enter" });
    await act(() => until(() => screen.queryByTestId("chat-stop") !== null, "the stop button"));
    expect(box.value).toBe("");
    expect(screen.getByText("Hello there")).toBeTruthy();
    release();
    await act(() => until(() => screen.queryByText("Hei på deg") !== null, "the answer"));
    await act(() => until(() => screen.queryByTestId("chat-send") !== null, "the send button again"));
    expect(chat().messages.map((m) => m.content)).toEqual(["Hello there", "Hei på deg"]);
  });

  it("draws only the streaming answer again while it streams", async () => {
    const convId = "c1";
    const settled = (id: string, role: "user" | "assistant", content: string) => ({
      id,
      convId,
      role,
      content,
      tokensSaved: 0,
      recallCount: 0,
      ts: "2025-01-01T00:00:00.000Z",
    });
    chat().addConversation({ id: convId, title: "t", createdAt: "2025-01-01T00:00:00.000Z", updatedAt: "x" });
    await chat().setActiveConversation(convId, { skipLoad: true });
    chat().setMessages([
      settled("u1", "user", "first question"),
      settled("a1", "assistant", "first answer"),
      settled("u2", "user", "second question"),
      settled("a2", "assistant", "second answer"),
    ]);
    const text = "streamed ".repeat(30);
    rig.answer(() => ({ steps: [chunk(text)] }));
    const { commits } = await mount();
    fireEvent.change(screen.getByTestId("chat-input"), { target: { value: "third question" } });
    const before = commits();
    const settledItems = screen.getAllByTestId("message");
    // what changed in the page, and the streaming answer's text at each change
    const touched = new Set<Node>();
    const shownLengths = new Set<number>();
    const observer = new MutationObserver((records) => {
      for (const r of records) touched.add(r.target);
      const last = screen.queryAllByTestId("message").at(-1);
      if (last?.dataset.role === "assistant") shownLengths.add(last.textContent?.length ?? 0);
    });
    observer.observe(document.body, { subtree: true, childList: true, characterData: true });
    fireEvent.keyDown(screen.getByTestId("chat-input"), { key: "Enter" });
    await act(() => until(() => screen.queryByText(text.trim()) !== null, "the streamed answer", 10_000));
    observer.disconnect();
    // the settled messages were not drawn again; the streaming one was, once per tick or so
    for (const item of settledItems) for (const n of touched) expect(item.contains(n)).toBe(false);
    expect(shownLengths.size).toBeGreaterThan(5);
    expect(commits() - before).toBeGreaterThanOrEqual(shownLengths.size);
  });

  it("takes a seed prompt once: into the box without sending, or sent at once when it asks to be", async () => {
    await mount();
    const box = screen.getByTestId("chat-input") as HTMLTextAreaElement;
    const earlier = chat().messages.length;
    act(() => chat().setPendingSeedPrompt({ text: "Compare these two offers", autoSend: false }));
    await act(() => until(() => box.value === "Compare these two offers", "the seeded text"));
    expect(chat().pendingSeedPrompt).toBeNull();
    expect(chat().messages.length).toBe(earlier);

    rig.answer(() => ({ steps: [chunk("Done")] }));
    act(() => chat().setPendingSeedPrompt({ text: "Say done", autoSend: true }));
    // the answer is shown while it is typed and written into the messages when it ends
    await act(() =>
      until(() => screen.queryByText("Done") !== null && chat().streaming === null, "the seeded prompt's answer"),
    );
    expect(chat().pendingSeedPrompt).toBeNull();
    expect(
      chat()
        .messages.slice(earlier)
        .map((m) => m.content),
    ).toEqual(["Say done", "Done"]);
  });
});

describe("attachments", () => {
  it("takes picked files as chips, removes one, and sends the rest before the text", async () => {
    rig.answer(() => ({ steps: [chunk("ok")] }));
    await mount();
    const picker = screen.getByTestId("file-picker") as HTMLInputElement;
    const files = [new File(["alpha"], "a.txt", { type: "text/plain" }), new File(["beta"], "b.md")];
    fireEvent.change(picker, { target: { files } });
    await settle(() => chipNames().length === 2, "two chips");
    expect(chipNames()).toEqual(["a.txt", "b.md"]);
    fireEvent.click(screen.getByRole("button", { name: `${lookup("en", "chat.delete")} a.txt` }));
    expect(chipNames()).toEqual(["b.md"]);
    fireEvent.change(box(), { target: { value: "Les dette" } });
    fireEvent.keyDown(box(), { key: "Enter" });
    await settle(() => chat().messages.length === 2, "the answer");
    expect(chat().messages[0].content).toBe("\n\n```file:b.md\nbeta\n```\n\nLes dette");
    expect(chipNames()).toEqual([]);
  });

  it("takes a drop on the input row itself, which the chat view's drop zone does not see", async () => {
    const { onParentDrop } = await mount();
    const row = screen.getByTestId("input-row");
    const dataTransfer = { types: ["Files"], files: [new File(["gamma"], "c.log")] };
    fireEvent.dragEnter(row, { dataTransfer });
    expect(row.dataset.dragOver).toBe("true");
    fireEvent.dragLeave(row, { dataTransfer, relatedTarget: null });
    expect(row.dataset.dragOver).toBeUndefined();
    // a drag of text, not files, shows no ring
    fireEvent.dragEnter(row, { dataTransfer: { types: ["text/plain"], files: [] } });
    expect(row.dataset.dragOver).toBeUndefined();
    fireEvent.dragOver(row, { dataTransfer });
    fireEvent.drop(row, { dataTransfer });
    await settle(() => chipNames().length === 1, "the dropped file");
    expect(chipNames()).toEqual(["c.log"]);
    expect(row.dataset.dragOver).toBeUndefined();
    expect(onParentDrop).not.toHaveBeenCalled();
  });
});

describe("pasted paths", () => {
  let dir: string;
  beforeEach(() => {
    dir = join(rig.data.dir, "home", "docs");
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, "plan.md"), "# Plan");
    writeFileSync(join(dir, "data.csv"), "a,b");
    writeFileSync(join(dir, "image.png"), "png");
  });
  const paste = (text: string) => fireEvent.paste(box(), { clipboardData: { getData: () => text } });

  it("reads the paths, quoted and bare, removes them from the text, and keeps the ones it cannot read", async () => {
    const warn = vi.spyOn(console, "warn");
    await mount();
    fireEvent.change(box(), { target: { value: "Se: " } });
    box().setSelectionRange(4, 4);
    paste(`"${dir}/plan.md"   og\n~/docs/data.csv  men ikke ${dir}/image.png`);
    expect(box().disabled).toBe(true);
    expect(box().placeholder).toBe(lookup("en", "chat.pastePathReading"));
    await settle(() => !box().disabled, "the paste read");
    expect(chipNames()).toEqual(["plan.md", "data.csv"]);
    expect(box().value).toBe(`Se: og men ikke ${dir}/image.png`);
    expect(box().placeholder).toBe(lookup("en", "chat.placeholder"));
    expect(warn).toHaveBeenCalledWith(
      "[InputBar] paste-path read failed:",
      `${dir}/image.png`,
      "File extension 'png' is not in the allowlist",
    );
    expect(chat().messages).toEqual([]); // nothing sent yet
  });

  it("inserts a paste unchanged when no path in it can be read, and lets one without paths through", async () => {
    await mount();
    const code = `cp /tmp/missing.md   /opt/none.txt\n\tdone`;
    paste(code);
    await settle(() => !box().disabled && box().value !== "", "the paste");
    expect(box().value).toBe(code);
    expect(chipNames()).toEqual([]);
    // no path at all: the box's own paste runs (nothing taken over, the box stays enabled)
    const event = new Event("paste", { bubbles: true, cancelable: true });
    Object.defineProperty(event, "clipboardData", { value: { getData: () => "x = a / b" } });
    box().dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
    expect(box().disabled).toBe(false);
  });
});

describe("command menu", () => {
  it("puts the chosen prefix in front of the typed text, closes, and closes on a press outside", async () => {
    await mount();
    fireEvent.change(box(), { target: { value: "hva er DNS" } });
    fireEvent.click(screen.getByTestId("command-menu-button"));
    const menu = screen.getByRole("menu");
    const items = within(menu).getAllByRole("menuitem");
    expect(items.map((i) => i.textContent)).toEqual([
      "Brief answerShort and concise",
      "Detailed answerThorough explanation",
      "Bullet pointsStructured list format",
      "Code onlyJust the code, no explanation",
      "Explain simplyLike I'm a beginner",
      "Translate to English",
      "Translate to Norwegian",
      "SummarizeKey points only",
      "Fix grammarCorrect spelling and grammar",
    ]);
    fireEvent.click(items[4]);
    expect(box().value).toBe("Explain this simply for a beginner: hva er DNS");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(box());

    fireEvent.click(screen.getByTestId("command-menu-button"));
    fireEvent.mouseDown(within(screen.getByRole("menu")).getAllByRole("menuitem")[0]);
    expect(screen.queryByRole("menu")).not.toBeNull();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("sends the English prefixes in the Norwegian interface too", async () => {
    rig.settings.useSettingsStore.setState({ language: "nb" });
    await mount();
    fireEvent.click(screen.getByTestId("command-menu-button"));
    fireEvent.click(screen.getByTestId("command-translate-nb"));
    expect(box().value).toBe("Translate the following to Norwegian: ");
    expect(screen.queryByText(lookup("en", "chat.cmdTranslateNb"))).toBeNull();
  });
});

describe("the save chip", () => {
  it("shows a save's progress and outcome in the interface language, and closes on dismiss", async () => {
    const target = join(rig.data.dir, "svar.md");
    rig.answer(() => ({ steps: [chunk("Lagret tekst")] }));
    await mount();
    fireEvent.change(box(), { target: { value: `lagre svaret i ${target}` } });
    fireEvent.keyDown(box(), { key: "Enter" });
    await settle(() => screen.queryByTestId("save-chip")?.dataset.state === "ok", "the ok chip");
    expect(screen.getByTestId("save-chip").textContent).toBe(
      lookup("en", "chat.saveResponseOk").replace("${path}", target),
    );
    fireEvent.click(screen.getByRole("button", { name: "dismiss" }));
    expect(screen.queryByTestId("save-chip")).toBeNull();
  });
});

describe("budget slider", () => {
  it("starts at 3 and sets the store's level with the level's text", async () => {
    await mount();
    const slider = screen.getByRole("slider", {
      name: `${lookup("en", "chat.budgetSaving")} — ${lookup("en", "chat.budgetPerformance")}`,
    }) as HTMLInputElement;
    expect(slider.value).toBe("3");
    expect(slider.getAttribute("aria-valuetext")).toBe(lookup("en", "chat.budgetLevel3"));
    fireEvent.change(slider, { target: { value: "1" } });
    expect(chat().budgetLevel).toBe(1);
    expect(slider.getAttribute("aria-valuetext")).toBe(lookup("en", "chat.budgetLevel1"));
    rig.answer(() => ({ steps: [chunk("ok")] }));
    fireEvent.change(box(), { target: { value: "hei" } });
    fireEvent.keyDown(box(), { key: "Enter" });
    await settle(() => rig.streams.length === 1, "the request");
    expect(rig.streams[0].headers["X-Varn-Budget"]).toBe("1");
  });
});

describe("the bars above the input", () => {
  it.each([
    // balance, credits, warn, critical, level
    [6, true, 5, 2, null],
    [5, true, 5, 2, "low"],
    [2, true, 5, 2, "low"],
    [1.99, true, 5, 2, "critical"],
    [1, true, 5, null, "low"],
    [0, true, 5, 2, "empty"],
    [-1, true, 5, null, "empty"],
    [1, false, 5, 2, null],
    [1, true, null, 2, null],
  ] as const)("balance %s (credits %s, warn %s, critical %s): %s", async (balance, credits, warn, critical, level) => {
    const { lowBalanceLevel } = await import("./LowBalanceBar");
    expect(lowBalanceLevel(balance, credits, warn, critical)).toBe(level);
  });

  it("shows the low-balance bar for credit traffic, keeps a dismissal until the balance has doubled past the threshold", async () => {
    rig.web.on(
      "GET",
      "https://tolmar.example/api/me/billing-settings",
      json(200, { balance_warn_threshold_usd: 5, balance_critical_threshold_usd: 2 }),
    );
    const set = (creditBalance: number) => act(() => rig.settings.useSettingsStore.setState({ creditBalance }));
    await set(4);
    await mount();
    const bar = () => screen.queryByTestId("low-balance-bar");
    await settle(() => bar() !== null, "the bar");
    expect(bar()?.dataset.level).toBe("low");
    expect(bar()?.textContent).toContain(lookup("en", "lowBalance.low"));
    fireEvent.click(screen.getByRole("button", { name: lookup("en", "lowBalance.dismiss") }));
    for (const b of [3, 1, 8]) {
      await set(b);
      expect(bar()).toBeNull();
    }
    await set(9);
    await set(5);
    expect(bar()?.dataset.level).toBe("low");
    await set(1);
    expect(bar()?.dataset.level).toBe("critical");
    // own key through the gateway is billed in credits too; direct traffic is not
    await act(() => rig.settings.useSettingsStore.setState({ apiMode: "own-key", useProxy: true }));
    expect(bar()).not.toBeNull();
    await act(() => rig.settings.useSettingsStore.setState({ useProxy: false }));
    expect(bar()).toBeNull();
  });

  it("leads to buying credits and to the providers screen", async () => {
    rig.web.on("GET", "https://tolmar.example/api/me/billing-settings", json(200, { balance_warn_threshold_usd: 5 }));
    await act(() => rig.settings.useSettingsStore.setState({ creditBalance: 0 }));
    await mount();
    await settle(() => screen.queryByTestId("low-balance-bar") !== null, "the bar");
    expect(screen.getByTestId("low-balance-bar").dataset.level).toBe("empty");
    fireEvent.click(screen.getByRole("button", { name: lookup("en", "lowBalance.buy") }));
    expect(screen.getByTestId("where").textContent).toBe("/credit-balance");
    fireEvent.click(screen.getByRole("button", { name: lookup("en", "lowBalance.switch") }));
    expect(screen.getByTestId("where").textContent).toBe("/settings?tab=api-mode");
  });

  it("shows the direct-mode notice only in direct mode, and switches to the gateway", async () => {
    await mount();
    expect(screen.queryByTestId("direct-mode-notice")).toBeNull();
    await act(() => rig.settings.useSettingsStore.setState({ apiMode: "own-key", useProxy: false }));
    expect(screen.getByTestId("direct-mode-notice").textContent).toContain(lookup("en", "chat.directModeNotice"));
    fireEvent.click(screen.getByRole("button", { name: lookup("en", "chat.directModeSwitchCta") }));
    expect(rig.settings.useSettingsStore.getState().useProxy).toBe(true);
    expect(screen.queryByTestId("direct-mode-notice")).toBeNull();
  });
});
