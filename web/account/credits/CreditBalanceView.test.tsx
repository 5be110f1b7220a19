// The credit balance screen: state, colour, bar and alert by balance and thresholds; the usage
// summary from the history or local data; the refresh; the history read again on focus.
import { act, cleanup, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { openClient, WEB_BASE, type Client } from "@/test/client";
import { economyWindow, renderAt } from "@/test/economy";
import { json } from "@/test/services";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}

let c: Client;
let w: Awaited<ReturnType<typeof economyWindow>>;
const HISTORY = WEB_BASE + "/api/usage/history";
const ME = WEB_BASE + "/api/me";
const SETTINGS = WEB_BASE + "/api/me/billing-settings";

beforeEach(async () => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  c = openClient();
  c.signIn();
  w = await economyWindow();
  w.useSettingsStore.setState({
    language: "en",
    currency: "usd",
    firstPurchaseAt: "2025-01-01",
    syncFrequency: "live",
  });
}, 30_000); // opening the database takes long on a busy machine

afterEach(async () => {
  cleanup();
  await c.close();
});

function conversations(n: number) {
  w.useChatStore.setState({
    conversations: Array.from({ length: n }, (_, i) => ({ id: "c" + i, title: "t" + i, createdAt: "", updatedAt: "" })),
  });
}

describe("balance state", () => {
  const table: {
    b: number;
    c?: number;
    w?: number;
    tone: string;
    status: string;
    alert: string | null;
    bar: string;
  }[] = [
    { b: 5, tone: "success", status: "Balance OK", alert: null, bar: "50%" },
    { b: 0, tone: "success", status: "Balance is empty", alert: null, bar: "0%" },
    { b: 3, c: 1, w: 5, tone: "warning", status: "Low balance", alert: null, bar: "30%" },
    { b: 0.5, c: 1, w: 5, tone: "danger", status: "Critical balance — top up soon", alert: "warning", bar: "5%" },
    { b: 0, c: 1, w: 5, tone: "danger", status: "Balance is empty", alert: "danger", bar: "0%" },
    { b: -0.2, tone: "danger", status: "Balance is empty", alert: "danger", bar: "0%" },
    { b: 100.5, tone: "success", status: "Balance OK", alert: null, bar: "10.05%" },
  ];
  for (const k of table)
    it(`${k.b} with thresholds ${k.c ?? "-"}/${k.w ?? "-"}`, async () => {
      c.web.on(
        "GET",
        SETTINGS,
        json(200, { balance_critical_threshold_usd: k.c ?? null, balance_warn_threshold_usd: k.w ?? null }),
      );
      c.web.on("GET", ME, json(200, { credits: { balance: k.b } }));
      w.useSettingsStore.setState({ creditBalance: k.b });
      renderAt(<w.account.CreditBalanceView />);
      await waitFor(() => expect(screen.getByTestId("balance-status").textContent).toBe(k.status));
      await waitFor(() => expect(screen.getByTestId("balance").dataset.tone).toBe(k.tone));
      expect(screen.getByTestId("balance-bar").style.width).toBe(k.bar);
      const alert = screen.queryByTestId("balance-alert");
      expect(alert?.dataset.tone ?? null).toBe(k.alert);
      if (k.alert) {
        await userEvent.click(screen.getByRole("button", { name: "Buy now" }));
        expect(w.useSettingsStore.getState()).toMatchObject({
          showBuyCreditsModal: true,
          buyCreditsReason: "userInitiated",
        });
      }
      expect(c.log.lines.some((l) => l.includes("[CreditBalanceView] negative balance -0.2"))).toBe(k.b < 0);
    });

  it("applies the profile at mount and names the bonus in the display currency", async () => {
    c.web.on("GET", ME, json(200, { credits: { balance: 1, bonusRemainingUsd: 1, usdToNokRate: 9.25 } }));
    w.useSettingsStore.setState({ currency: "nok", creditBalance: 0, firstPurchaseAt: "2025-01-01" });
    renderAt(<w.account.CreditBalanceView />);
    await waitFor(() => expect(screen.getByTestId("balance").textContent).toBe("9.2500 kr"));
    expect(w.useSettingsStore.getState()).toMatchObject({
      creditBalance: 1,
      bonusRemainingUsd: 1,
      firstPurchaseAt: null,
    });
    expect(screen.getByText(/Your free signup bonus \(9\.2500 kr\)/)).toBeTruthy();
  });
});

describe("usage summary", () => {
  const history = (summary: Record<string, unknown>, entries: unknown[] = [{ ts: "2026-01-01T00:00:00Z" }]) =>
    json(200, { entries, summary });
  const table: {
    name: string;
    answer: ReturnType<typeof json>;
    convs: number;
    localTokens?: number;
    marker: string | null;
    figures: string[] | null;
  }[] = [
    {
      name: "a history",
      answer: history({ total_requests: 4, total_spent_usd: 2, total_tokens_used: 12345 }),
      convs: 0,
      marker: "Last synced",
      figures: ["$2.0000", "12,345", "$0.500000"],
    },
    {
      name: "tokens from the entries",
      answer: history({ total_requests: 1, total_spent_usd: 0.5 }, [{ tokens_input_sent: 100, tokens_output: 20 }]),
      convs: 0,
      marker: "Last synced",
      figures: ["$0.500000", "120", "$0.500000"],
    },
    {
      name: "a history with no requests",
      answer: history({ total_requests: 0 }, []),
      convs: 5,
      marker: "Last synced",
      figures: null,
    },
    {
      name: "a failed read with local data",
      answer: json(500, ""),
      convs: 5,
      localTokens: 1234,
      marker: "(local cache)",
      figures: ["—", "1,234", "—"],
    },
    {
      name: "a failed read and nothing local",
      answer: json(500, ""),
      convs: 0,
      marker: "(local cache)",
      figures: null,
    },
  ];
  for (const k of table)
    it(k.name, async () => {
      c.web.on("GET", HISTORY, k.answer);
      conversations(k.convs);
      if (k.localTokens) {
        await w.db.execute(
          "INSERT INTO conversations (id, title, created_at, updated_at, user_id) VALUES ('c', 't', '', '', 'user-1')",
        );
        await w.db.execute(
          "INSERT INTO messages (id, conv_id, role, content, ts, user_id, compressed_tokens) VALUES ('m', 'c', 'assistant', '', '2026', 'user-1', $1)",
          [k.localTokens],
        );
      }
      renderAt(<w.account.CreditBalanceView />);
      await waitFor(() => expect(screen.getByText(new RegExp(k.marker!.replace(/[()]/g, "\\$&")))).toBeTruthy());
      if (k.marker === "(local cache)") expect(screen.getByText(/Could not fetch your usage/)).toBeTruthy();
      if (k.figures)
        await waitFor(() =>
          expect(
            [...screen.getByTestId("usage-figures").querySelectorAll(".font-mono")].map((e) => e.textContent),
          ).toEqual(k.figures),
        );
      else expect(screen.getByText("No usage yet")).toBeTruthy();
      const req = new URL(c.web.requests("GET", HISTORY)[0].url);
      expect(Object.fromEntries(req.searchParams)).toMatchObject({
        period: "day",
        from: "2020-01-01",
        limit: "1000",
        to: new Date().toISOString().slice(0, 10),
      });
    });

  it("reads the history again on focus, and a failure then keeps the earlier figures", async () => {
    let answer = json(200, { entries: [{}], summary: { total_requests: 2, total_spent_usd: 1 } });
    c.web.on("GET", HISTORY, () => answer);
    renderAt(<w.account.CreditBalanceView />);
    await screen.findByText("$1.0000");
    answer = json(503, "");
    act(() => void window.dispatchEvent(new Event("focus")));
    await waitFor(() => expect(c.web.requests("GET", HISTORY)).toHaveLength(2));
    await new Promise((r) => setTimeout(r, 30));
    expect(screen.getByText("$1.0000")).toBeTruthy();
    expect(screen.queryByText("(local cache)")).toBeNull();
  });

  it("the refresh button shows the profile banner when the profile cannot be had", async () => {
    c.web.on("GET", ME, json(500, ""));
    renderAt(<w.account.CreditBalanceView />);
    await userEvent.click(screen.getByRole("button", { name: "Refresh balance" }));
    expect((await screen.findByRole("alert")).textContent).toMatch(/Could not refresh your balance/);
    c.web.on("GET", ME, json(200, { credits: { balance: 7 } }));
    await userEvent.click(screen.getByRole("button", { name: "Refresh balance" }));
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(w.useSettingsStore.getState().creditBalance).toBe(7);
  });
});
