// Money formatting by currency and language, the exchange rate, the sync-frequency hook, the
// manual refresh event, and the system prompt's exact texts.
import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openClient, WEB_BASE, type Client } from "./client";
import { fakeTimers, json } from "./services";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}

let c: Client;

beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  c = openClient();
});

afterEach(async () => {
  cleanup();
  await c.close();
});

describe("currency", () => {
  const cases: { language: "en" | "nb"; currency: "auto" | "usd" | "nok"; usd: number; want: string }[] = [
    { language: "nb", currency: "auto", usd: 0.5, want: "4.6250 kr" },
    { language: "nb", currency: "auto", usd: 0.05, want: "0.462500 kr" },
    { language: "nb", currency: "auto", usd: 1000, want: "9250.0000 kr" },
    { language: "nb", currency: "usd", usd: 12.5, want: "$12.5000" },
    { language: "en", currency: "auto", usd: 0.000123, want: "$0.000123" },
    { language: "en", currency: "auto", usd: 12.5, want: "$12.5000" },
    { language: "en", currency: "auto", usd: -0.5, want: "$-0.500000" },
    { language: "en", currency: "nok", usd: -2, want: "-18.5000 kr" },
  ];
  for (const k of cases)
    it(`${k.usd} USD in ${k.currency} under "${k.language}" is ${k.want}`, async () => {
      const { useCurrency } = await import("@/lib/currency");
      const { useSettingsStore } = await import("@/store/settingsStore");
      useSettingsStore.setState({ language: k.language, currency: k.currency, usdToNokRate: 9.25 });
      const { result } = renderHook(() => useCurrency());
      expect(result.current.formatCostPrecise(k.usd)).toBe(k.want);
      expect(result.current.isNok).toBe(k.want.endsWith(" kr"));
    });

  it("follows the store: a new rate or currency re-renders with the new figures", async () => {
    const { useCurrency } = await import("@/lib/currency");
    const { useSettingsStore } = await import("@/store/settingsStore");
    useSettingsStore.setState({ language: "en", currency: "auto", usdToNokRate: 9.25 });
    const { result } = renderHook(() => useCurrency());
    expect(result.current).toMatchObject({ symbol: "$", code: "USD" });
    act(() => useSettingsStore.setState({ currency: "nok", usdToNokRate: 10 }));
    expect(result.current).toMatchObject({ symbol: "kr", code: "NOK" });
    expect(result.current.formatCostPrecise(1)).toBe("10.0000 kr");
  });

  it("the exchange rate: the USD-to-NOK element with a rate above 0, else unchanged", async () => {
    const { fetchExchangeRates } = await import("@/lib/exchangeRates");
    const { useSettingsStore } = await import("@/store/settingsStore");
    const URL_ = WEB_BASE + "/api/exchange-rates";
    const answers = [
      json(200, { rates: [{ from: "EUR", to: "NOK", rate: 11 }] }),
      json(200, { rates: [{ from: "USD", to: "NOK", rate: 0 }] }),
      json(200, { rates: [{ from: "USD", to: "NOK", rate: "10" }] }),
      json(500, ""),
      json(200, "nope"),
    ];
    for (const a of answers) {
      c.web.on("GET", URL_, a);
      await fetchExchangeRates();
      expect(useSettingsStore.getState().usdToNokRate).toBe(9.25);
    }
    c.web.on(
      "GET",
      URL_,
      json(200, {
        rates: [
          { from: "EUR", to: "NOK", rate: 11 },
          { from: "USD", to: "NOK", rate: 10.4 },
        ],
      }),
    );
    await fetchExchangeRates();
    expect(useSettingsStore.getState().usdToNokRate).toBe(10.4);
    expect(c.web.requests("GET", URL_)[0].headers).toEqual({ Accept: "application/json" });
  });
});

describe("sync frequency", () => {
  const focus = () => act(() => void window.dispatchEvent(new Event("focus")));

  it("hourly: a focus at 59 minutes does nothing, at 61 runs; the timer's runs leave the focus rule alone", async () => {
    fakeTimers();
    const { useSyncFrequency } = await import("@/lib/refresh");
    const cb = vi.fn();
    const { unmount } = renderHook(() => useSyncFrequency("hourly", cb));
    expect(cb).not.toHaveBeenCalled();
    act(() => void vi.advanceTimersByTime(59 * 60_000));
    focus();
    expect(cb).toHaveBeenCalledTimes(0);
    // the hourly timer fires at 60 minutes
    act(() => void vi.advanceTimersByTime(60_000));
    expect(cb).toHaveBeenCalledTimes(1);
    // the focus rule still counts from the set-up: 61 minutes have passed
    act(() => void vi.advanceTimersByTime(60_000));
    focus();
    expect(cb).toHaveBeenCalledTimes(2);
    focus();
    expect(cb).toHaveBeenCalledTimes(2);
    unmount();
    act(() => void vi.advanceTimersByTime(3_600_000));
    focus();
    expect(cb).toHaveBeenCalledTimes(2);
  });

  it("live runs on every focus without a timer; manual never runs; the latest callback is the one run", async () => {
    fakeTimers();
    const { useSyncFrequency } = await import("@/lib/refresh");
    const first = vi.fn();
    const second = vi.fn();
    const { rerender } = renderHook(({ f, cb }) => useSyncFrequency(f, cb), {
      initialProps: { f: "live" as "live" | "manual" | "daily", cb: first },
    });
    focus();
    focus();
    expect(first).toHaveBeenCalledTimes(2);
    rerender({ f: "live", cb: second });
    focus();
    expect(second).toHaveBeenCalledTimes(1);
    act(() => void vi.advanceTimersByTime(86_400_000));
    expect(second).toHaveBeenCalledTimes(1);
    rerender({ f: "manual", cb: second });
    focus();
    act(() => void vi.advanceTimersByTime(86_400_000 * 2));
    expect(second).toHaveBeenCalledTimes(1);
    rerender({ f: "daily", cb: second });
    act(() => void vi.advanceTimersByTime(86_400_000));
    expect(second).toHaveBeenCalledTimes(2);
  });

  it("the manual refresh reaches the mounted listeners only", async () => {
    const { dispatchManualRefresh, useManualRefresh } = await import("@/lib/refresh");
    const cb = vi.fn();
    const { unmount } = renderHook(() => useManualRefresh(cb));
    act(() => dispatchManualRefresh());
    expect(cb).toHaveBeenCalledTimes(1);
    unmount();
    act(() => dispatchManualRefresh());
    expect(cb).toHaveBeenCalledTimes(1);
  });
});

describe("system prompt", () => {
  it("both texts exactly: seven lines, typographic apostrophe, em dash, no final line feed", async () => {
    const { buildVhxSystemPrompt } = await import("@/lib/systemPrompt");
    const en = buildVhxSystemPrompt("en");
    const nb = buildVhxSystemPrompt("nb");
    for (const lang of ["de", "", "EN", "nb-NO"]) expect(buildVhxSystemPrompt(lang)).toBe(en);
    expect(en.split("\n")).toHaveLength(7);
    expect(nb.split("\n")).toHaveLength(7);
    expect(en.endsWith("\n") || nb.endsWith("\n")).toBe(false);
    const sha = async (t: string) =>
      Buffer.from(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(t))).toString("hex");
    // the byte-exact texts, pinned by digest; the lines that carry the special characters spelled out
    expect(en.split("\n")[0]).toBe(
      "You are running inside Vuro Zerore (VHX) \u2014 a desktop client from Radezo RI for LLM conversations.",
    );
    expect(en.split("\n")[3]).toBe(
      "- **ORVEK** = Tolmar\u2019s compression engine that typically cuts token usage 60-90% via O(1) memory and context recall.",
    );
    expect(nb.split("\n")[6]).toBe(
      "Hvis en forkortelse er tvetydig og konteksten er VHX, velg VHX-betydningen. Svar alltid p\u00e5 norsk med mindre brukeren bytter spr\u00e5k.",
    );
    expect(await sha(en)).toBe(await sha(EN_TEXT));
    expect(await sha(nb)).toBe(await sha(NB_TEXT));
  });
});

const EN_TEXT = [
  "You are running inside Vuro Zerore (VHX) \u2014 a desktop client from Radezo RI for LLM conversations.",
  "When the user mentions these terms, they refer to VHX-specific concepts (not generic algorithms or standards):",
  "- **QRV** = Quality Rating Verification: Tolmar\u2019s trust-verification system that scores AI responses (confidence, alignment, sources).",
  "- **ORVEK** = Tolmar\u2019s compression engine that typically cuts token usage 60-90% via O(1) memory and context recall.",
  "- **Varn** / **Tolmar** = the company and SaaS platform.",
  "- **VHX** = this desktop app (Vuro Zerore).",
  "If an acronym is ambiguous and the context is VHX, pick the VHX meaning. Answer in English unless the user switches language.",
].join("\n");

const NB_TEXT = [
  "Du kj\u00f8rer inne i Vuro Zerore (VHX) \u2014 en skrivebordsklient fra Radezo RI for LLM-samtaler.",
  "N\u00e5r brukeren nevner disse begrepene, referer de til VHX-spesifikke konsepter (ikke vanlige algoritmer eller standarder):",
  "- **QRV** = Quality Rating Verification: Tolmar sitt tillitsverifiseringssystem som scorer AI-svar (confidence, alignment, kilder).",
  "- **ORVEK** = Tolmar sin komprimeringsmotor som typisk reduserer token-forbruk 60-90% via O(1)-minnehåndtering og kontekst-recall.",
  "- **Varn** / **Tolmar** = selskapet og SaaS-platformen.",
  "- **VHX** = denne skrivebordsappen (Vuro Zerore).",
  "Hvis en forkortelse er tvetydig og konteksten er VHX, velg VHX-betydningen. Svar alltid p\u00e5 norsk med mindre brukeren bytter spr\u00e5k.",
].join("\n");
