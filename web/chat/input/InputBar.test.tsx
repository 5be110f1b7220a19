// The input bar and the message list on the test rig: typing and Enter stream an answer into the list, the
// stop button replaces the send button while it runs, and only the streaming answer's item draws
// again while it streams.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { Profiler } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { lookup } from "@/shell/i18n/dictionary";
import { chunk, openChatRig, type ChatRig } from "../../test/chatRig";
import { until } from "../../test/services";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}

// every text an answer item draws passes through the tag filter once per render
const filtered = vi.hoisted(() => [] as string[]);
vi.mock("@/store/chatStore", async (original) => {
  const mod = await original<typeof import("@/store/chatStore")>();
  return {
    ...mod,
    stripOrvekTags: (text: string) => {
      filtered.push(text);
      return mod.stripOrvekTags(text);
    },
  };
});

let rig: ChatRig;
beforeEach(async () => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  filtered.length = 0;
  rig = await openChatRig();
});
afterEach(async () => {
  cleanup();
  await rig.close();
});

const chat = () => rig.chat.useChatStore.getState();

async function mount() {
  const { InputBar } = await import("./InputBar");
  const { MessageList } = await import("../messages/MessageList");
  let commits = 0;
  render(
    <Profiler id="chat" onRender={() => void commits++}>
      <MessageList />
      <InputBar />
    </Profiler>,
  );
  return { commits: () => commits };
}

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
    filtered.length = 0;
    const before = commits();
    fireEvent.keyDown(screen.getByTestId("chat-input"), { key: "Enter" });
    await act(() => until(() => screen.queryByText(text.trim()) !== null, "the streamed answer", 10_000));
    // the settled answers were not drawn again; the streaming one was, once per tick or so
    expect(filtered.filter((s) => s === "first answer" || s === "second answer")).toEqual([]);
    const streamingDraws = filtered.filter((s) => text.startsWith(s)).length;
    expect(streamingDraws).toBeGreaterThan(5);
    expect(commits() - before).toBeGreaterThanOrEqual(streamingDraws);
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
    await act(() => until(() => screen.queryByText("Done") !== null, "the seeded prompt's answer"));
    expect(chat().pendingSeedPrompt).toBeNull();
    expect(
      chat()
        .messages.slice(earlier)
        .map((m) => m.content),
    ).toEqual(["Say done", "Done"]);
  });
});
