// The savings strip's sums and multiplier, its direct-mode offer, and the environment panel's
// figures, units and reloads.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChatMessage } from "@/chat/records";
import { openClient, WEB_BASE, type Client } from "@/test/client";
import { fakeTimers, flush, json, until } from "@/test/services";
import { stripFigures } from "./stripFigures";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}

const HISTORY = WEB_BASE + "/api/usage/history";
let c: Client;
beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  c = openClient();
  c.signIn();
});
afterEach(async () => {
  cleanup();
  vi.useRealTimers();
  await flush(20);
  await c.close();
});

const msg = (over: Partial<ChatMessage> = {}): ChatMessage => ({
  id: Math.random().toString(36),
  convId: "c1",
  role: "assistant",
  content: "x",
  ts: "2026-01-01T00:00:00.000Z",
  tokensSaved: 0,
  recallCount: 0,
  ...over,
});

describe("strip figures", () => {
  const cases: { name: string; messages: Partial<ChatMessage>[]; tokens: number; multiplier: number | null }[] = [
    {
      name: "120, then 1,000 → 800, then nothing",
      messages: [{ tokensSaved: 120 }, { originalTokens: 1000, compressedTokens: 800 }, {}],
      tokens: 320,
      multiplier: null,
    },
    {
      name: "saved tokens win over the original and compressed counts",
      messages: [{ tokensSaved: 5, originalTokens: 100, compressedTokens: 10 }],
      tokens: 5,
      multiplier: null,
    },
    {
      name: "a larger compressed count adds nothing",
      messages: [{ originalTokens: 100, compressedTokens: 120 }],
      tokens: 0,
      multiplier: null,
    },
    {
      name: "list prices over the charge",
      messages: [
        { customerCharge: 0.01, listpriceUsd: 0.02 },
        { customerCharge: 0.01, listpriceUsd: 0.03 },
      ],
      tokens: 0,
      multiplier: 2.5,
    },
    {
      name: "without list prices, charge plus savings",
      messages: [{ customerCharge: 0.02, customerSavings: 0.01 }],
      tokens: 0,
      multiplier: 1.5,
    },
    {
      name: "a base no larger than the charge",
      messages: [{ customerCharge: 0.02, listpriceUsd: 0.02 }],
      tokens: 0,
      multiplier: null,
    },
    { name: "no charge", messages: [{ customerSavings: 1, listpriceUsd: 3 }], tokens: 0, multiplier: null },
  ];
  for (const k of cases)
    it(k.name, () => {
      const f = stripFigures(k.messages.map(msg));
      expect(f.tokens).toBe(k.tokens);
      if (k.multiplier === null) expect(f.multiplier).toBeNull();
      else expect(f.multiplier).toBeCloseTo(k.multiplier, 10);
    });
});

async function stores() {
  const chat = (await import("@/store/chatStore")).useChatStore;
  const settings = (await import("@/store/settingsStore")).useSettingsStore;
  settings.setState({
    language: "en",
    currency: "usd",
    apiMode: "varn-credits",
    useProxy: true,
    syncFrequency: "manual",
  });
  return { chat, settings };
}

describe("savings strip", () => {
  it("sums the open conversation only, with customer savings before gross and the multiplier", async () => {
    const { SavingsStrip } = await import("./SavingsStrip");
    const { chat } = await stores();
    chat.setState({
      activeConversationId: "c1",
      messages: [
        msg({
          tokensSaved: 1200,
          customerCharge: 0.01,
          listpriceUsd: 0.025,
          customerSavings: 0.004,
          grossSavings: 0.01,
        }),
        msg({ convId: "other", tokensSaved: 99999, customerSavings: 5 }),
      ],
    });
    render(<SavingsStrip />);
    expect(screen.getByTestId("savings-strip").textContent).toBe(
      "+1,200tokens in this conversation|$0.004000in this conversation|2.50×longer",
    );
    expect(screen.getByTestId("strip-multiplier").getAttribute("title")).toContain("list price ÷ actual charge");
    act(() => chat.setState({ activeConversationId: null, messages: [msg({ grossSavings: 0.5 })] }));
    expect(screen.getByTestId("savings-strip").textContent).toBe(
      "+0tokens in this conversation|$0.500000in this conversation",
    );
  });

  it("direct mode offers the gateway; the link switches the API mode", async () => {
    const { SavingsStrip } = await import("./SavingsStrip");
    const { settings } = await stores();
    settings.setState({ apiMode: "own-key", useProxy: false });
    render(<SavingsStrip />);
    expect(screen.getByTestId("savings-strip").textContent).toBe("Direct mode (no savings)Enable Varn Proxy to save");
    fireEvent.click(screen.getByRole("button", { name: "Enable Varn Proxy to save" }));
    expect(settings.getState().apiMode).toBe("varn-credits");
    expect(screen.getByTestId("savings-strip").textContent).toContain("tokens in this conversation");
  });
});

describe("environment panel", () => {
  const figures = () => screen.getAllByTestId("env-figure").map((e) => e.textContent);
  const answer = (tokens: number, co2 = 0.0123) =>
    json(200, {
      entries: [{ timestamp: "t", tokens_used: 1 }],
      summary: {
        total_tokens_used: tokens,
        total_savings_usd: 1,
        total_energy_kwh: 0.0456,
        total_co2_kg: co2,
        total_water_liters: 1.23456,
        total_gpu_hours: 0.001,
      },
    });
  const loads = () => c.web.requests("GET", HISTORY).length / 4;

  it("dashes until data; units converted; tooltips; none when the account used no tokens", async () => {
    const { EnvironmentPanel } = await import("./EnvironmentPanel");
    await stores();
    c.web.on("GET", HISTORY, answer(0));
    const { unmount } = render(<EnvironmentPanel />);
    expect(figures()).toEqual(["—kWh", "—L", "—g", "—s"]);
    await until(() => loads() === 1, "the first load");
    await flush(20);
    expect(figures()).toEqual(["—kWh", "—L", "—g", "—s"]);
    unmount();
    c.web.on("GET", HISTORY, answer(5000));
    render(<EnvironmentPanel />);
    await until(() => figures()[0] !== "—kWh", "the figures");
    expect(figures()).toEqual(["0.046kWh", "1.235L", "12.3g", "3.6s"]);
    expect(screen.getAllByTestId("env-figure")[2].getAttribute("title")).toBe("CO₂: 12.3 g saved (total saved)");
  });

  it("reloads on mount, on the manual refresh, and 1,200 ms after new messages (restartable, none for 0)", async () => {
    const { EnvironmentPanel } = await import("./EnvironmentPanel");
    const { dispatchManualRefresh } = await import("@/lib/refresh");
    const { chat } = await stores();
    c.web.on("GET", HISTORY, answer(10));
    fakeTimers();
    render(<EnvironmentPanel />);
    await until(() => loads() === 1, "the mount load");
    act(() => dispatchManualRefresh());
    await until(() => loads() === 2, "the manual refresh");
    act(() => chat.setState({ messages: [msg()] }));
    act(() => vi.advanceTimersByTime(1100));
    act(() => chat.setState({ messages: [msg(), msg()] }));
    act(() => vi.advanceTimersByTime(1100));
    await flush(20);
    expect(loads()).toBe(2);
    act(() => vi.advanceTimersByTime(100));
    await until(() => loads() === 3, "the delayed load");
    act(() => chat.setState({ messages: [] }));
    act(() => vi.advanceTimersByTime(3000));
    await flush(20);
    expect(loads()).toBe(3);
  });
});
