// The demo messages view: filters and numbering, the collapse rule, the token estimate, and
// copying a prompt into the chat (also when the clipboard refuses).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { DICTIONARY } from "../i18n/dictionary";
import { captureConsole } from "@/test/helpers";
import { fakeTimers, flush } from "@/test/services";
import { useChatStore } from "@/store/chatStore";
import { useSettingsStore } from "@/store/settingsStore";
import { DemoMessagesView, estimateTokens, isLongPrompt, promptPreview } from "./DemoMessagesView";

const writeText = vi.fn<(text: string) => Promise<void>>();

beforeEach(() => {
  writeText.mockReset().mockResolvedValue(undefined);
  Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText } });
  useSettingsStore.setState({ language: "en" });
  useChatStore.setState({ pendingSeedPrompt: null });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function Where() {
  return <p data-testid="path">{useLocation().pathname}</p>;
}

/** The view at "/help/demo"; with `routes`, "/chat" shows a stand-in instead of the view. */
function show(routes = false) {
  render(
    <MemoryRouter initialEntries={["/help/demo"]}>
      {routes ? (
        <Routes>
          <Route path="/help/demo" element={<DemoMessagesView />} />
          <Route path="/chat" element={<Where />} />
        </Routes>
      ) : (
        <>
          <DemoMessagesView />
          <Where />
        </>
      )}
    </MemoryRouter>,
  );
}

const card = (label: string) => screen.getByRole("listitem", { name: label });
const cards = () => screen.getAllByRole("listitem");

describe("the collapse rule and the token estimate", () => {
  const line = (n: number) => "x".repeat(n);
  it.each([
    ["240 units on one line", line(240), false],
    ["241 units on one line", line(241), true],
    ["3 lines", "a\nb\nc", false],
    ["4 lines", "a\nb\nc\nd", true],
    ["a trailing line break makes a fourth line", "a\nb\nc\n", true],
    ["an emoji counts two units", line(239) + "🙂", true],
  ])("%s: long %s", (_what, text, long) => {
    expect(isLongPrompt(text)).toBe(long);
  });

  it("a collapsed text shows its first three lines, a shorter one all of it, then …", () => {
    expect(promptPreview("a\nb\nc\nd\ne")).toBe("a\nb\nc…");
    expect(promptPreview(line(300))).toBe(line(300) + "…");
  });

  it.each([
    [0, 1],
    [1, 1],
    [4, 1],
    [5, 2],
    [8, 2],
    [9, 3],
    [4001, 1001],
  ])("%i units → %i tokens", (n, tokens) => {
    expect(estimateTokens(line(n))).toBe(tokens);
  });
});

describe("the demo messages view", () => {
  it("numbers the cards by their place in the shown list", () => {
    show();
    expect(cards()).toHaveLength(20);
    expect(within(card("Compare top three models")).getByText("#01")).toBeTruthy();
    expect(within(card("Bokmål: bok vs boka")).getByText("#20")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Recall" }));
    expect(cards().map((c) => c.getAttribute("aria-label"))).toEqual([
      "SaaS go-to-market math",
      "Cache strategy for microservices",
    ]);
    expect(within(cards()[0]).getByText("#01")).toBeTruthy();
    expect(within(cards()[1]).getByText("#02")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Recall", pressed: true })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "All" }));
    expect(cards()).toHaveLength(20);
  });

  it("collapses long prompts, and expands one card at a time", () => {
    show();
    const text = (label: string) => within(card(label)).getByTestId("demo-text").textContent;
    const m09 = DICTIONARY.en.demoMessages.m09.text;
    expect(text("Summarize research report")).toBe(m09.split("\n").slice(0, 3).join("\n") + "…");
    expect(text("Delivery delay email")).toBe(DICTIONARY.en.demoMessages.m04.text);
    expect(within(card("Delivery delay email")).queryByRole("button", { name: "Show more" })).toBeNull();
    fireEvent.click(within(card("Summarize research report")).getByRole("button", { name: "Show more" }));
    expect(text("Summarize research report")).toBe(m09);
    fireEvent.click(within(card("Contract risk analysis")).getByRole("button", { name: "Show more" }));
    expect(text("Contract risk analysis")).toBe(DICTIONARY.en.demoMessages.m12.text);
    expect(text("Summarize research report")).toMatch(/…$/);
    fireEvent.click(within(card("Contract risk analysis")).getByRole("button", { name: "Show less" }));
    expect(text("Contract risk analysis")).toMatch(/…$/);
  });

  it("shows the estimate and the length in the language's grouping", () => {
    show();
    const footer = (label: string) => within(card(label)).getByText(/ chars$/).textContent;
    const m09 = DICTIONARY.en.demoMessages.m09.text.length;
    expect(m09).toBeGreaterThan(1000);
    expect(footer("Summarize research report")).toMatch(/^~\d{1,3}(,\d{3})* tokens · \d,\d{3} chars$/);
    expect(footer("AGI in 30 seconds")).toBe(
      `~${Math.ceil(DICTIONARY.en.demoMessages.m03.text.length / 4)} tokens · ${DICTIONARY.en.demoMessages.m03.text.length} chars`,
    );
    cleanup();
    useSettingsStore.setState({ language: "nb" });
    show();
    expect(within(card("Oppsummer forskningsrapport")).getByText(/ chars$/).textContent).toMatch(
      /^~[\d\u00a0]+ tokens · \d\u00a0\d{3} chars$/,
    );
  });

  it("copy writes the clipboard, marks the card for 1.8 s, sets the prompt unsent and goes to the chat", async () => {
    fakeTimers();
    show();
    const c = card("Python refactor");
    fireEvent.click(within(c).getByRole("button", { name: "Copy" }));
    await act(() => flush());
    const text = DICTIONARY.en.demoMessages.m07.text;
    expect(writeText).toHaveBeenCalledWith(text);
    expect(useChatStore.getState().pendingSeedPrompt).toEqual({ text, autoSend: false });
    expect(screen.getByTestId("path").textContent).toBe("/chat");
    expect(within(c).getByRole("button", { name: "Copied to the clipboard" })).toBeTruthy();
    act(() => vi.advanceTimersByTime(1_799));
    expect(within(c).queryByRole("button", { name: "Copied to the clipboard" })).toBeTruthy();
    act(() => vi.advanceTimersByTime(1));
    expect(within(c).getByRole("button", { name: "Copy" })).toBeTruthy();
  });

  it("a refused clipboard is logged, and the chat still opens with the prompt", async () => {
    writeText.mockRejectedValue(new Error("Write permission denied."));
    const log = captureConsole();
    try {
      show(true);
      fireEvent.click(within(card("Polite neighbour SMS")).getByRole("button", { name: "Copy" }));
      await act(() => flush());
    } finally {
      log.restore();
    }
    expect(log.lines).toEqual(["[demoMessages] clipboard write failed: Write permission denied."]);
    expect(screen.getByTestId("path").textContent).toBe("/chat");
    expect(useChatStore.getState().pendingSeedPrompt).toEqual({
      text: DICTIONARY.en.demoMessages.m19.text,
      autoSend: false,
    });
  });

  it("the chat button goes to the chat without a prompt", () => {
    show(true);
    fireEvent.click(screen.getByRole("button", { name: "Chat" }));
    expect(screen.getByTestId("path").textContent).toBe("/chat");
    expect(useChatStore.getState().pendingSeedPrompt).toBeNull();
  });
});
