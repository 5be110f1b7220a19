// Figures of the chat column while an answer streams: the message list with Details open on many
// answers, the savings strip, the environment panel and a populated memory graph, for 10 and
// 2,000 messages, under the test rig (happy-dom). Each tick is one streamed change of the last
// answer, typed as the send road types it (into the store's streaming slot), and the redraw it
// causes; "settle" is the one write of the finished text into the messages.
// Run: npm run bench (prints the figures; nothing here asserts a time)
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterAll, beforeAll, describe, it, vi } from "vitest";
import type { ChatMessage } from "@/chat/records";
import { createTestBridge, installBridge, type TestBridge } from "@/test/bridge";
import { tempDataDir } from "@/test/helpers";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}

let data: ReturnType<typeof tempDataDir>;
let bridge: TestBridge;

const pct = (xs: number[], p: number) =>
  [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];

beforeAll(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  data = tempDataDir();
  bridge = createTestBridge({ dataDir: data.dir, http: () => ({ status: 404, body: "", headers: {} }) });
  installBridge(bridge);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(window, "requestAnimationFrame").mockImplementation(() => 0);
  Element.prototype.scrollIntoView = () => undefined;
  // happy-dom lays nothing out: a list 800 px high and messages 96 px high, so a long
  // conversation's window holds what a screen would show
  vi.stubGlobal("ResizeObserver", undefined);
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.dataset.testid === "message-list" ? 800 : 0;
  });
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(
    () => ({ height: 96, width: 600, top: 0, left: 0, bottom: 96, right: 600, x: 0, y: 0 }) as DOMRect,
  );
});

afterAll(async () => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  await bridge.close();
  installBridge(undefined);
  data.remove();
});

const F = "```";
function conversation(n: number): ChatMessage[] {
  return Array.from({ length: n }, (_, i) => {
    const user = i % 2 === 0;
    return {
      id: "m" + i,
      convId: "c1",
      role: user ? "user" : "assistant",
      content: user
        ? `Question ${i}: what about **this** part?`
        : `Answer ${i} with **bold** text.\n${F}ts\nconst x = ${i};\n${F}\n${F}tool:read_file\n{"args":{"path":"/a/${i}"},"output":"ok"}\n${F}\nDone.`,
      ts: new Date(Date.UTC(2026, 0, 1, 0, 0, i)).toISOString(),
      tokensSaved: user ? 0 : 100 + i,
      recallCount: user ? 0 : 2,
      recallKeywords: ["alpha"],
      recallSources: [{ snippet: "a stored snippet", turnNumber: 1, score: 0.8 }],
      compressionRatio: 0.55,
      originalTokens: 1000,
      compressedTokens: 450,
      customerCharge: 0.002,
      grossSavings: 0.004,
      customerSavings: 0.0024,
      listpriceUsd: 0.006,
      mode: "passive",
      modelUsed: "gpt-4o-mini",
      qrvData: { confidence: 91, sources: [{ type: "web", url: "https://example.org", title: "Example" }] },
    } as ChatMessage;
  });
}

describe("chat column while an answer streams", () => {
  it("prints the figures", async () => {
    const { MessageList } = await import("@/chat/messages/MessageList");
    const { SavingsStrip } = await import("@/chat/strip/SavingsStrip");
    const { EnvironmentPanel } = await import("@/chat/strip/EnvironmentPanel");
    const { MemoryGraph } = await import("@/chat/panels/MemoryGraph");
    const { useChatStore } = await import("@/store/chatStore");
    const { useSettingsStore } = await import("@/store/settingsStore");
    useSettingsStore.setState({ language: "en", currency: "usd", showSavingsBox: true, syncFrequency: "manual" });
    const lines: string[] = [];
    const p95s: number[] = [];
    for (const n of [10, 2000]) {
      const messages = conversation(n);
      messages.push({ ...messages[1], id: "streaming", content: "" });
      useChatStore.setState({
        activeConversationId: "c1",
        messages,
        memoryPoints: Array.from({ length: 200 }, (_, i) => ({ turn: i, memory: 4096 + (i % 7) })),
      });
      const mountStart = performance.now();
      const view = render(
        <MemoryRouter>
          <SavingsStrip />
          <EnvironmentPanel />
          <MessageList />
          <MemoryGraph />
        </MemoryRouter>,
      );
      const mountMs = performance.now() - mountStart;
      // the reader is at the bottom, where the answer streams: the window holds the last messages
      const list = view.getByTestId("message-list");
      act(() => {
        list.scrollTop = n * 108;
        list.dispatchEvent(new Event("scroll"));
      });
      const streamingDrawn = () =>
        [...view.container.querySelectorAll('[data-testid="message"]')].some((m) => m.textContent?.includes("word0 "));
      // Details open on up to 200 answers
      const toggles = [...view.container.querySelectorAll("button[aria-expanded]")].filter((b) =>
        b.textContent?.includes("Details"),
      );
      for (const b of toggles.slice(-200)) fireEvent.click(b);
      const ticks: number[] = [];
      for (let i = 0; i < 300; i++) {
        // one streamed piece, appended to the answer
        const piece = i % 40 === 39 ? `\n${F}js\nlet a = ${i};\n${F}\n` : `word${i} `;
        const t0 = performance.now();
        act(() => useChatStore.getState().typeIntoMessage("streaming", piece));
        ticks.push(performance.now() - t0);
      }
      const drawn = streamingDrawn();
      const s0 = performance.now();
      act(() => useChatStore.getState().settleStreaming());
      const settleMs = performance.now() - s0;
      p95s.push(pct(ticks, 0.95));
      lines.push(
        `${n} messages (Details open on ${Math.min(200, toggles.length)}): mount ${mountMs.toFixed(0)} ms; ` +
          `stream tick p50 ${pct(ticks, 0.5).toFixed(2)} ms, p95 ${pct(ticks, 0.95).toFixed(2)} ms, max ${Math.max(...ticks).toFixed(2)} ms; ` +
          `settle ${settleMs.toFixed(2)} ms; the streaming answer ${drawn ? "drawn" : "NOT drawn"}`,
      );
      view.unmount();
    }
    lines.push(
      `tick p95 at 2,000 over the tick p95 at 10 (the anchor): ${(p95s[1] / p95s[0]).toFixed(2)}x (goal ≤ 1.2x and ≤ 4 ms)`,
    );
    // one long answer (about 40,000 tokens) typed in at the typewriter's pace: a thirtieth of a
    // backlog that the stream keeps at about half a second's worth
    {
      const messages = conversation(10);
      messages.push({ ...messages[1], id: "long", content: "" });
      useChatStore.setState({ activeConversationId: "c1", messages });
      const view = render(
        <MemoryRouter>
          <MessageList />
        </MemoryRouter>,
      );
      const total = 160_000;
      const source = Array.from({ length: Math.round(total / 52) }, (_, i) =>
        i % 50 === 49 ? `\n${F}py\nprint(${i})\n${F}\n` : `Line ${i} of a long answer with **some** bold words.\n`,
      ).join("");
      const ticks: number[] = [];
      let at = 0;
      while (at < source.length) {
        const take = Math.max(2, Math.ceil(Math.min(8000, source.length - at) / 30));
        const piece = source.slice(at, at + take);
        at += take;
        const t0 = performance.now();
        act(() => useChatStore.getState().typeIntoMessage("long", piece));
        ticks.push(performance.now() - t0);
      }
      const shown = view.container.querySelector('[data-role="assistant"]:last-of-type')?.textContent?.length ?? 0;
      lines.push(
        `a ${source.length.toLocaleString("en")}-character answer in ${ticks.length} ticks: tick p50 ${pct(ticks, 0.5).toFixed(2)} ms, ` +
          `p95 ${pct(ticks, 0.95).toFixed(2)} ms, max ${Math.max(...ticks).toFixed(2)} ms, last ${ticks.at(-1)!.toFixed(2)} ms; ` +
          `${shown > 0 ? "shown" : "not shown"}`,
      );
      view.unmount();
    }
    console.log("\n" + lines.join("\n"));
  });
});
