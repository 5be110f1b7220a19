// The analytics screen: the period's history (an answer after a change of period is dropped),
// the fallback notice, and the welcome card's seed prompt.
import { act, cleanup, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { HttpResult } from "@/lib/bridge";
import { openClient, WEB_BASE, type Client } from "@/test/client";
import { economyWindow, renderAt } from "@/test/economy";
import { deferred, json } from "@/test/services";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}

let c: Client;
let w: Awaited<ReturnType<typeof economyWindow>>;
const HISTORY = WEB_BASE + "/api/usage/history";
const spent = (usd: number) =>
  json(200, { entries: [{ customer_charge_usd: usd }], summary: { total_spent_usd: usd } });

beforeEach(async () => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  c = openClient();
  c.signIn();
  w = await economyWindow();
  w.useSettingsStore.setState({
    language: "en",
    currency: "usd",
    isConnectedToTolmar: true,
    creditBalance: 3,
    apiMode: "varn-credits",
  });
}, 30_000); // opening the database takes long on a busy machine

afterEach(async () => {
  cleanup();
  await c.close();
});

describe("analytics", () => {
  it("drops the answer of a period left before it came", async () => {
    const held: Record<string, ReturnType<typeof deferred<HttpResult>>> = {};
    c.web.on("GET", HISTORY, (_r, url) => {
      const days = Math.round(
        (Date.parse(url.searchParams.get("to")!) - Date.parse(url.searchParams.get("from")!)) / 86_400_000,
      );
      held[days] = deferred<HttpResult>();
      return held[days].promise;
    });
    renderAt(<w.account.AnalyticsView />);
    await waitFor(() => expect(held[365]).toBeDefined());
    expect(screen.getByText("Syncing…")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "7 days" }));
    await waitFor(() => expect(held[7]).toBeDefined());
    await act(async () => held[7].resolve(spent(7)));
    await screen.findByText("$7.0000");
    await act(async () => held[365].resolve(spent(365)));
    await new Promise((r) => setTimeout(r, 30));
    expect(screen.queryByText("$365.0000")).toBeNull();
    expect(screen.getByText(/Last synced/)).toBeTruthy();
  });

  it("a failed history shows the notice and the local figures", async () => {
    c.web.on("GET", HISTORY, json(502, ""));
    w.useChatStore.setState({
      messages: [
        {
          id: "a",
          convId: "c",
          role: "assistant",
          content: "",
          ts: new Date().toISOString(),
          tokensSaved: 1234,
          recallCount: 2,
          customerCharge: 0.5,
        },
      ],
    });
    renderAt(<w.account.AnalyticsView />);
    expect((await screen.findByRole("alert")).textContent).toMatch(/Showing a local estimate/);
    expect(screen.getByText("$0.500000")).toBeTruthy();
    expect(screen.getByText("1,234")).toBeTruthy();
    expect(screen.getByText("2.0")).toBeTruthy();
  });

  it("the welcome card sends its prompt through the chat and opens it", async () => {
    c.web.on("GET", HISTORY, spent(0));
    renderAt(<w.account.AnalyticsView />, "/analytics");
    await userEvent.click(await screen.findByRole("button", { name: "Send a test message" }));
    expect(w.useChatStore.getState().pendingSeedPrompt).toEqual({
      text: expect.stringContaining("I have just installed"),
      autoSend: true,
    });
    expect(screen.getByTestId("where").textContent).toBe("/chat");
  });

  it("a blocker leads to its fix; a user message hides the card", async () => {
    c.web.on("GET", HISTORY, spent(0));
    w.useSettingsStore.setState({ creditBalance: 0 });
    renderAt(<w.account.AnalyticsView />, "/analytics");
    expect(await screen.findByText("Your balance is empty")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Buy credits" }));
    expect(screen.getByTestId("where").textContent).toBe("/credit-balance");
    act(() =>
      w.useChatStore.setState({
        messages: [{ id: "u", convId: "c", role: "user", content: "hi", ts: "", tokensSaved: 0, recallCount: 0 }],
      }),
    );
    expect(screen.queryByText("Your balance is empty")).toBeNull();
  });
});
