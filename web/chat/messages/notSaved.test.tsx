// A turn whose answer the full database cannot take, in a signed-in window with a real database:
// the answer is shown with the not-saved mark and the notice gives the reason; once there is room
// the next write that succeeds stores it too, without a new send, and the mark and the notice go
// (the retry timer's own road is the store's test).
import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { lookup, type TranslationKey } from "@/shell/i18n/dictionary";
import { chunk, openChatRig, type ChatRig } from "@/test/chatRig";
import { rawRows } from "@/test/helpers";

let rig: ChatRig;
beforeEach(async () => {
  rig = await openChatRig();
});
afterEach(async () => {
  cleanup();
  await rig.close();
});

const LONG = "word ".repeat(8_000); // 40,000 characters: pages more than the database has room for

async function dbHandle() {
  return (await import("@/lib/db")).getDb();
}

async function setRoom(pages: "none" | "plenty") {
  const db = await dbHandle();
  if (pages === "plenty") await db.select("PRAGMA max_page_count = 1073741823");
  else {
    const [{ page_count }] = await db.select<{ page_count: number }>("PRAGMA page_count");
    await db.select(`PRAGMA max_page_count = ${page_count}`);
  }
}

const storedAnswer = () =>
  rawRows(rig.data.dbPath, "SELECT length(content) AS n FROM messages WHERE role = 'assistant'");

describe.each(["en", "nb"] as const)("in %s", (language) => {
  const t = ((key: string) => lookup(language, key)) as (key: TranslationKey) => string;

  it("the answer that could not be stored is marked, the notice says why, and a retry stores it", async () => {
    rig.settings.useSettingsStore.setState({ language, showSavingsBox: false });
    const { MessageList } = await import("./MessageList");
    const { WriteFailureToast } = await import("@/shell/banners/WriteFailureToast");
    const queue = await import("@/store/writeQueue");
    rig.answer(() => ({ steps: [chunk(LONG)] }));
    render(
      <>
        <WriteFailureToast />
        <MessageList />
      </>,
    );
    // the question and the empty answer fit; the full text does not
    await setRoom("none");
    await act(async () => {
      await rig.road.send({ text: "Write at length", attachments: [], t, clearInput: vi.fn() });
    });

    const notice = await screen.findByRole("alert");
    expect(notice.textContent).toContain(t("storage.writeFailedTitle"));
    expect(within(notice).getByText(/database or disk is full/)).toBeTruthy();
    const answer = screen.getAllByTestId("message").find((e) => e.dataset.role === "assistant") as HTMLElement;
    expect(answer.textContent).toContain("word word");
    const mark = within(answer).getByRole("note", { name: new RegExp(t("storage.notSaved")) });
    expect(mark.textContent).toBe(t("storage.notSaved"));
    expect(mark.getAttribute("title")).toBe(t("storage.notSavedHint"));
    // the question was stored and carries no mark
    const question = screen.getAllByTestId("message").find((e) => e.dataset.role === "user") as HTMLElement;
    expect(within(question).queryByRole("note")).toBeNull();
    expect(storedAnswer()).toEqual([{ n: 0 }]);

    // room again: the next write that succeeds (here the question of a new conversation's
    // start) takes the kept answer along
    await setRoom("plenty");
    await act(async () => {
      rig.chat.useChatStore.getState().addConversation({
        id: "next",
        title: "Next",
        createdAt: "2026-01-01T00:00:00.000Z",
        updatedAt: "2026-01-01T00:00:00.000Z",
      });
      await queue.afterQueuedWrites(async () => undefined);
    });
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(within(answer).queryByRole("note")).toBeNull();
    expect(storedAnswer()).toEqual([{ n: LONG.trim().length }]);
    // one turn went out: nothing was sent again
    expect(rig.streams).toHaveLength(1);
  });
});
