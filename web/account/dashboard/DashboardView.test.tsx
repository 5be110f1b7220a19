// The dashboard on scripted web answers: the figures, the transactions, and reloads that
// refresh the snapshot but leave the transactions alone.
import { act, cleanup, screen, waitFor } from "@testing-library/react";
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

beforeEach(async () => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  c = openClient();
  c.signIn();
  w = await economyWindow();
  w.useSettingsStore.setState({
    language: "en",
    currency: "usd",
    creditBalance: 4,
    firstPurchaseAt: null,
    userName: "Kari",
    syncFrequency: "manual",
  });
}, 30_000); // opening the database takes long on a busy machine

afterEach(async () => {
  cleanup();
  await c.close();
});

const limitOf = (url: string) => new URL(url).searchParams.get("limit");

describe("dashboard", () => {
  it("shows the month's figures and transactions; a manual refresh reloads only the snapshot", async () => {
    let savedToday = 0.25;
    c.web.on("GET", HISTORY, (_req, url) => {
      if (url.searchParams.get("limit") === "10")
        return json(200, {
          entries: [
            {
              ts: "2026-03-05T12:00:00Z",
              model: "gpt-4o",
              tokens_input_sent: 300,
              tokens_output: 200,
              tokens_input_saved: 700,
              customer_charge_usd: 0.5,
            },
          ],
        });
      return json(200, {
        entries: [],
        periods: [
          {
            date: "2026-03-05",
            customer_charge_usd: 0.5,
            gross_savings_usd: 1,
            customer_savings_usd: savedToday,
            request_count: 2,
            tokens_used: 1500,
          },
        ],
        summary: {
          total_spent_usd: 0.5,
          total_savings_usd: 1,
          total_customer_savings_usd: savedToday,
          total_tokens_used: 1500,
          total_savings_pct: 67,
        },
      });
    });
    c.web.on(
      "GET",
      WEB_BASE + "/api/me/plan",
      json(200, { plan_code: "team", employee_count: 3, company_name: "Fjord AS" }),
    );
    renderAt(<w.account.DashboardView />);
    await screen.findByTestId("transactions");
    expect(screen.getByTestId("dashboard-subtitle").textContent).toBe("Kari — Fjord AS · team · 3 employees");
    expect(screen.getAllByText("67%").length).toBeGreaterThan(0);
    expect(screen.getByText("incl. free bonus")).toBeTruthy();
    expect(screen.getByText("Endpoint not deployed yet")).toBeTruthy();
    expect(screen.getByTestId("transactions").textContent).toContain("70%");
    expect(screen.getAllByText("$0.250000").length).toBeGreaterThan(0);
    const txCalls = () => c.web.log.filter((r) => r.url.startsWith(HISTORY) && limitOf(r.url) === "10").length;
    const snapshotCalls = () => c.web.log.filter((r) => r.url.startsWith(HISTORY) && limitOf(r.url) !== "10").length;
    expect([txCalls(), snapshotCalls()]).toEqual([1, 4]);

    savedToday = 0.75;
    act(() => void window.dispatchEvent(new Event("vhx:manual-refresh")));
    await waitFor(() => expect(screen.getAllByText("$0.750000").length).toBeGreaterThan(0));
    expect([txCalls(), snapshotCalls()]).toEqual([1, 8]);
  });

  it("without a usage history: zeros, the empty chart text and the transactions error", async () => {
    c.web.on("GET", HISTORY, json(500, ""));
    w.useSettingsStore.setState({ language: "nb", currency: "usd", usdToNokRate: 10 });
    renderAt(<w.account.DashboardView />);
    await screen.findByText(/Kunne ikke hente transaksjonene|tolmar\.example/);
    expect(screen.queryByTestId("usage-chart")).toBeNull();
    expect(screen.getByText("40.0000 kr")).toBeTruthy(); // the balance's kroner line under Norwegian with dollars
  });

  it("draws the page and the chart's frame before the usage history answers, and the bars once it has", async () => {
    let answer!: () => void;
    const held = new Promise<void>((r) => (answer = r));
    c.web.on("GET", HISTORY, async (_req, url) => {
      await held;
      if (url.searchParams.get("limit") === "10") return json(200, { entries: [] });
      return json(200, {
        entries: [],
        periods: [
          {
            date: "2026-03-05",
            customer_charge_usd: 0.5,
            tokens_used: 10,
            customer_savings_usd: 0.1,
            request_count: 1,
          },
        ],
      });
    });
    renderAt(<w.account.DashboardView />);
    const frame = await screen.findByTestId("usage-chart-frame");
    expect(frame.style.height).toBe("180px");
    expect(screen.getByText("Usage, last 30 days")).toBeTruthy();
    expect(screen.queryByTestId("usage-chart")).toBeNull();
    answer();
    await screen.findByTestId("usage-chart");
    expect(screen.queryByTestId("usage-chart-frame")).toBeNull();
  });

  it("the low-balance alert opens the dialog for a low balance", async () => {
    c.web.on("GET", WEB_BASE + "/api/me/billing-settings", json(200, { balance_critical_threshold_usd: 5 }));
    renderAt(<w.account.DashboardView />);
    const alert = await screen.findByTestId("low-balance-alert");
    expect(alert.dataset.form).toBe("critical");
    act(() => (alert.querySelector("button") as HTMLButtonElement).click());
    expect(w.useSettingsStore.getState()).toMatchObject({ showBuyCreditsModal: true, buyCreditsReason: "lowBalance" });
  });
});
