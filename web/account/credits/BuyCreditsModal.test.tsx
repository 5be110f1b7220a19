// The buy-credits dialog against scripted checkout answers: what opens, what shows, what is sent.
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
const CHECKOUT = WEB_BASE + "/api/checkout/create";

beforeEach(async () => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  c = openClient();
  c.signIn();
  w = await economyWindow();
  w.useSettingsStore.setState({ language: "en", currency: "usd", creditBalance: 3, firstPurchaseAt: "2025-01-01" });
}, 30_000); // opening the database takes long on a busy machine

afterEach(async () => {
  cleanup();
  await c.close();
});

async function openDialog(reason: "lowBalance" | "userInitiated" = "userInitiated") {
  renderAt(<w.account.BuyCreditsModal />);
  act(() => w.useSettingsStore.getState().setShowBuyCreditsModal(true, reason));
  return screen.findByRole("dialog");
}

const primary = () => screen.getByRole("button", { name: /Go to checkout|Opening checkout/ });

describe("checkout answers", () => {
  const long = "x".repeat(400);
  const table: { name: string; answer: HttpResult | null; opened: RegExp | null; shown: string | RegExp | null }[] = [
    {
      name: "url",
      answer: json(200, { url: "https://pay.tolmar.example/s/1" }),
      opened: /^https:\/\/pay\.tolmar\.example\/s\/1$/,
      shown: null,
    },
    { name: "Url", answer: json(200, { Url: "https://pay.tolmar.example/s/2" }), opened: /s\/2$/, shown: null },
    {
      name: "session_url",
      answer: json(200, { url: "", session_url: "https://pay.tolmar.example/s/3" }),
      opened: /s\/3$/,
      shown: null,
    },
    {
      name: "SessionUrl",
      answer: json(201, { SessionUrl: "https://pay.tolmar.example/s/4" }),
      opened: /s\/4$/,
      shown: null,
    },
    {
      name: "404",
      answer: json(404, "gone"),
      opened: /^https:\/\/tolmar\.example\/Account\/Logout\?ReturnUrl=%2FCustomer%2FBilling/,
      shown: null,
    },
    { name: "a long 400", answer: json(400, long), opened: null, shown: "x".repeat(300) + "…" },
    { name: "an empty 400", answer: json(400, ""), opened: null, shown: "Could not start checkout. Try again." },
    { name: "502", answer: json(502, "bad"), opened: null, shown: "HTTP 502" },
    { name: "no address", answer: json(200, { id: "s" }), opened: null, shown: "no url in response" },
    { name: "no JSON", answer: json(200, "<html>"), opened: null, shown: /JSON|Unexpected|token/i },
    { name: "JSON null", answer: json(200, "null"), opened: null, shown: /null/ },
    {
      name: "a non-https address",
      answer: json(200, { url: "http://pay.tolmar.example/s/5" }),
      opened: null,
      shown: "Could not start checkout. Try again.",
    },
    { name: "no access token", answer: null, opened: null, shown: "Could not start checkout. Try again." },
  ];
  for (const k of table)
    it(k.name, async () => {
      if (k.answer) c.web.on("POST", CHECKOUT, k.answer);
      else c.bridge.credentials.entries.delete("AUTH_TOKEN");
      await openDialog();
      await userEvent.click(primary());
      if (k.opened) {
        await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
        expect(c.bridge.opened).toHaveLength(1);
        expect(c.bridge.opened[0]).toMatch(k.opened);
      } else {
        const alert = await screen.findByRole("alert");
        if (typeof k.shown === "string") expect(alert.textContent).toBe(k.shown);
        else expect(alert.textContent).toMatch(k.shown!);
        expect(c.bridge.opened).toEqual([]);
        expect(primary()).toHaveProperty("disabled", false); // the user may try again
      }
      if (!k.answer) expect(c.web.requests("POST", CHECKOUT)).toEqual([]);
      if (k.name === "a non-https address")
        expect(c.log.lines.some((l) => l.includes("[buyCredits] refusing"))).toBe(true);
    });
});

describe("the amount", () => {
  it("sends the typed amount unrounded with the four headers", async () => {
    c.web.on("POST", CHECKOUT, json(200, { url: "https://pay.tolmar.example/s" }));
    await openDialog();
    await userEvent.type(screen.getByLabelText("Other amount"), "12.345");
    await userEvent.click(primary());
    await waitFor(() => expect(c.web.requests("POST", CHECKOUT)).toHaveLength(1));
    const req = c.web.requests("POST", CHECKOUT)[0];
    expect(req.body).toBe('{"amount_usd":12.345}');
    expect(req.headers).toEqual({
      Authorization: "Bearer at-1",
      "Content-Type": "application/json",
      Accept: "application/json",
    });
  });

  it("shows one warning at a time and follows a minimum from the web API", async () => {
    c.web.on("GET", WEB_BASE + "/api/me/billing-settings", json(200, { min_credit_purchase_usd: 10 }));
    await openDialog();
    await userEvent.click(screen.getByRole("button", { name: "$5" }));
    expect(await screen.findByRole("status")).toHaveProperty("textContent", "Minimum $10.0000");
    expect(primary()).toHaveProperty("disabled", true);
    const field = screen.getByLabelText("Other amount");
    for (const [text, warning] of [
      ["0", "Amount must be greater than zero"],
      ["-3", "Amount must be greater than zero"],
      ["10001", "Maximum $10000.0000 per top-up"],
      ["letters", null],
    ] as const) {
      await userEvent.clear(field);
      await userEvent.type(field, text);
      expect(screen.queryByRole("status")?.textContent ?? null).toBe(warning);
      expect(primary()).toHaveProperty("disabled", true);
      expect(screen.getByRole("button", { name: "$5" }).getAttribute("aria-pressed")).toBe("false");
    }
    await userEvent.clear(field);
    await userEvent.click(screen.getByRole("button", { name: "$25" }));
    expect(screen.queryByRole("status")).toBeNull();
    expect(primary()).toHaveProperty("disabled", false);
  });

  it("keeps the preset and drops the typed text across a close", async () => {
    await openDialog();
    await userEvent.click(screen.getByRole("button", { name: "$50" }));
    await userEvent.type(screen.getByLabelText("Other amount"), "7");
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    act(() => w.useSettingsStore.getState().setShowBuyCreditsModal(true));
    expect(screen.getByLabelText("Other amount")).toHaveProperty("value", "");
    expect(screen.getByRole("button", { name: "$50" }).getAttribute("aria-pressed")).toBe("true");
  });
});

describe("the frame", () => {
  it("a backdrop click while processing closes it, and the page still opens", async () => {
    const held = deferred<HttpResult>();
    c.web.on("POST", CHECKOUT, () => held.promise);
    await openDialog();
    await userEvent.click(primary());
    expect(await screen.findByRole("button", { name: "Opening checkout…" })).toHaveProperty("disabled", true);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.getByRole("dialog")).toBeTruthy(); // Escape waits for the request
    fireEvent.click(screen.getByTestId("dialog-backdrop"));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(w.useSettingsStore.getState()).toMatchObject({ showBuyCreditsModal: false, buyCreditsReason: null });
    held.resolve(json(200, { url: "https://pay.tolmar.example/late" }));
    await waitFor(() => expect(c.bridge.opened).toEqual(["https://pay.tolmar.example/late"]));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("a click inside the panel does not close it; Escape does", async () => {
    await openDialog();
    fireEvent.click(screen.getByRole("dialog"));
    expect(screen.getByRole("dialog")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  const balances: {
    name: string;
    reason: "lowBalance" | "userInitiated";
    balance: number;
    first: string | null;
    crit?: number;
    tone: string;
    bonus: string | null;
  }[] = [
    {
      name: "a low-balance opening is danger whatever the thresholds",
      reason: "lowBalance",
      balance: 50,
      first: "x",
      tone: "danger",
      bonus: null,
    },
    {
      name: "a critical balance",
      reason: "userInitiated",
      balance: 0.5,
      first: "x",
      crit: 1,
      tone: "danger",
      bonus: null,
    },
    {
      name: "a bonus-only balance of 0.2",
      reason: "userInitiated",
      balance: 0.2,
      first: null,
      tone: "normal",
      bonus: "$0.200000",
    },
    { name: "no bonus note at 0", reason: "userInitiated", balance: 0, first: null, tone: "normal", bonus: null },
  ];
  for (const k of balances)
    it(k.name, async () => {
      if (k.crit !== undefined)
        c.web.on("GET", WEB_BASE + "/api/me/billing-settings", json(200, { balance_critical_threshold_usd: k.crit }));
      w.useSettingsStore.setState({ creditBalance: k.balance, firstPurchaseAt: k.first });
      await openDialog(k.reason);
      await waitFor(() => expect(screen.getByTestId("dialog-balance").dataset.tone).toBe(k.tone));
      expect(
        screen.getByText(
          k.reason === "lowBalance"
            ? "Your balance is low. Top up to keep chatting."
            : "Credits work with every model through Varn.",
        ),
      ).toBeTruthy();
      const note = screen.queryByText(/Your free signup bonus/);
      if (k.bonus) expect(note?.textContent).toContain("(" + k.bonus + ")");
      else expect(note).toBeNull();
    });
});
