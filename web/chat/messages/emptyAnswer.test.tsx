// An answer that ends without text, in the message list of a signed-in window with a real
// database: the generating indicator while its stream is awaited, the notice once it has ended,
// and the notice again when the conversation is opened anew from the stored rows.
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { lookup, type TranslationKey } from "@/shell/i18n/dictionary";
import { openChatRig, type ChatRig } from "@/test/chatRig";
import { deferred } from "@/test/services";

let rig: ChatRig;
beforeEach(async () => {
  rig = await openChatRig();
});
afterEach(async () => {
  cleanup();
  await rig.close();
});

const t = ((key: string) => lookup("en", key)) as (key: TranslationKey) => string;
const TOOL_CALL_ONLY = JSON.stringify({
  choices: [{ index: 0, delta: { tool_calls: [{ index: 0, function: { name: "lookup", arguments: "{}" } }] } }],
});

const answerBubble = () => screen.getAllByTestId("message").filter((e) => e.dataset.role === "assistant")[0];

it("a tool-call-only answer: the indicator while it is received, then the notice, stored empty, and the notice when reopened", async () => {
  rig.settings.useSettingsStore.setState({ language: "en", showSavingsBox: false });
  const { MessageList } = await import("./MessageList");
  const chat = () => rig.chat.useChatStore.getState();
  // the stream starts only when the test lets it
  const started = deferred<void>();
  rig.answer(() => started.promise.then(() => ({ steps: [TOOL_CALL_ONLY] })));
  render(<MessageList />);

  let done!: Promise<void>;
  act(() => {
    done = rig.road.send({ text: "Use a tool", attachments: [], t, clearInput: vi.fn() });
  });
  // the question and the empty answer, being received
  await waitFor(() => expect(screen.queryAllByTestId("message")).toHaveLength(2));
  await screen.findByRole("status");
  expect(screen.queryByTestId("message-empty")).toBeNull();

  await act(async () => {
    started.resolve();
    await done;
  });
  expect(screen.queryByRole("status")).toBeNull();
  expect(answerBubble().textContent).toBe("No answer text was received.");
  const convId = chat().activeConversationId as string;
  const rows = await rig.chat.afterQueuedWrites(() => rig.persistence.loadMessages(convId));
  expect(rows.map((m) => [m.role, m.content])).toEqual([
    ["user", "Use a tool"],
    ["assistant", ""],
  ]);

  // another conversation, then this one again: its rows come from the database
  await act(async () => {
    chat().addConversation({ id: "other", title: "Other", createdAt: "2026-01-01T00:00:00.000Z", updatedAt: "x" });
    await chat().setActiveConversation("other");
  });
  expect(screen.queryAllByTestId("message")).toHaveLength(0);
  await act(() => chat().setActiveConversation(convId));
  await waitFor(() => expect(screen.queryAllByTestId("message")).toHaveLength(2));
  expect(screen.queryByRole("status")).toBeNull();
  expect(answerBubble().textContent).toBe("No answer text was received.");
});
