// The refund control: when it shows, what each answer leads to, and the balance afterwards.
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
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
const REFUND = WEB_BASE + "/api/refund/request";
const ME = WEB_BASE + "/api/me";

beforeEach(async () => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  c = openClient();
  c.signIn();
  w = await economyWindow();
  w.useSettingsStore.setState({ language: "en", currency: "usd", creditBalance: 12, bonusRemainingUsd: 2 });
}, 30_000); // opening the database takes long on a busy machine

afterEach(async () => {
  cleanup();
  await c.close();
});

async function mount() {
  const { RefundButton } = await import("./RefundButton");
  renderAt(<RefundButton />);
}

const button = () => screen.queryByRole("button", { name: "Request refund" });

describe("visibility", () => {
  it.each([
    [12, 2, "This refunds $10.0000 via Stripe to your original payment method. Takes 5–10 business days."],
    [0.5, 0, "This refunds $0.500000 via Stripe to your original payment method. Takes 5–10 business days."],
    [1, 1, null],
    [1, 3, null],
    [-2, 0, null],
  ])("balance %s with a bonus of %s", async (balance, bonus, confirm) => {
    w.useSettingsStore.setState({ creditBalance: balance, bonusRemainingUsd: bonus });
    await mount();
    if (!confirm) return expect(button()).toBeNull();
    await userEvent.click(button()!);
    expect(screen.getByText(confirm)).toBeTruthy();
  });
});

describe("answers", () => {
  const table: {
    name: string;
    answer: HttpResult | "fail";
    profile?: number;
    title: string;
    amount: string | null;
    balance: number;
  }[] = [
    {
      name: "an amount and id",
      answer: json(200, { amount_usd: 10, refund_id: "r-1" }),
      profile: 2,
      title: "Refund initiated. You will receive it in 5–10 business days.",
      amount: "$10.0000",
      balance: 2,
    },
    {
      name: "Pascal-case amount, no profile",
      answer: json(200, { AmountUsd: 4 }),
      title: "Refund initiated. You will receive it in 5–10 business days.",
      amount: "$4.0000",
      balance: 8,
    },
    {
      name: "a 2xx without JSON",
      answer: json(202, "accepted"),
      title: "Refund initiated. You will receive it in 5–10 business days.",
      amount: null,
      balance: 12,
    },
    {
      name: "204 with no body",
      answer: json(204, ""),
      profile: 0,
      title: "Refund initiated. You will receive it in 5–10 business days.",
      amount: null,
      balance: 0,
    },
    { name: "410", answer: json(410, ""), title: "14-day refund window has passed.", amount: null, balance: 12 },
    {
      name: "409",
      answer: json(409, ""),
      title: "Your balance includes usage that cannot be refunded.",
      amount: null,
      balance: 12,
    },
    {
      name: "404",
      answer: json(404, ""),
      title: "Could not process refund. Contact support.",
      amount: null,
      balance: 12,
    },
    { name: "500", answer: json(500, ""), title: "HTTP 500", amount: null, balance: 12 },
    {
      name: "a failed request",
      answer: "fail",
      title: "Request failed: connection refused",
      amount: null,
      balance: 12,
    },
  ];
  for (const k of table)
    it(k.name, async () => {
      c.web.on("POST", REFUND, () => {
        if (k.answer === "fail") throw "Request failed: connection refused";
        return k.answer;
      });
      if (k.profile !== undefined) c.web.on("GET", ME, json(200, { credits: { balance: k.profile } }));
      await mount();
      await userEvent.click(button()!);
      await userEvent.click(screen.getByRole("button", { name: "Yes, refund" }));
      expect(await screen.findByText(k.title)).toBeTruthy();
      if (k.amount) expect(screen.getByText(k.amount)).toBeTruthy();
      else expect(screen.queryByText(/^\$/)).toBeNull();
      expect(w.useSettingsStore.getState().creditBalance).toBe(k.balance);
      expect(c.web.requests("POST", REFUND)[0].body).toBe("{}");
    });
});

describe("the dialog's life", () => {
  it("a late answer opens the dialog again, and its success stays until closed at nothing left", async () => {
    const held = deferred<HttpResult>();
    c.web.on("POST", REFUND, () => held.promise);
    c.web.on("GET", ME, json(200, { credits: { balance: 2 } }));
    await mount();
    await userEvent.click(button()!);
    await userEvent.click(screen.getByRole("button", { name: "Yes, refund" }));
    expect(screen.getByText("Processing…")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.getByRole("dialog")).toBeTruthy();
    fireEvent.click(screen.getByTestId("dialog-backdrop"));
    expect(screen.queryByRole("dialog")).toBeNull();
    await act(async () => held.resolve(json(200, { amount_usd: 10 })));
    expect(await screen.findByText("$10.0000")).toBeTruthy();
    expect(w.useSettingsStore.getState().creditBalance).toBe(2);
    expect(button()).toBeNull(); // nothing left to refund, the outcome still shows
    await userEvent.click(screen.getAllByRole("button", { name: "Close" }).at(-1)!);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(button()).toBeNull();
  });

  it("opens again at the confirmation with no old error", async () => {
    c.web.on("POST", REFUND, json(410, ""));
    await mount();
    await userEvent.click(button()!);
    await userEvent.click(screen.getByRole("button", { name: "Yes, refund" }));
    await screen.findByText("14-day refund window has passed.");
    await userEvent.click(screen.getAllByRole("button", { name: "Close" }).at(-1)!);
    await userEvent.click(button()!);
    expect(screen.getByText("Refund unused balance?")).toBeTruthy();
    expect(screen.queryByText("14-day refund window has passed.")).toBeNull();
  });
});
