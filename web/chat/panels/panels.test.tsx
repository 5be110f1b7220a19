// The answer panels, one table per rule: compression, savings box, cost estimate, mode badge,
// trust levels and status line, source links, display names, the memory graph; and gateway
// texts holding markup, shown as text.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { ChatMessage, QrvData } from "@/chat/records";
import { openClient, type Client } from "@/test/client";
import { until } from "@/test/services";
import {
  alignmentStatus,
  compressionShown,
  costEstimate,
  modeBadgeKind,
  modelDisplayName,
  popoverPlacement,
  safeLinkUrl,
  savingsView,
  trustBarWidth,
  trustLevel,
} from "./rules";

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

const answer = (over: Partial<ChatMessage> = {}): ChatMessage => ({
  id: "a1",
  convId: "c1",
  role: "assistant",
  content: "answer",
  ts: "2026-01-01T10:00:00.000Z",
  tokensSaved: 0,
  recallCount: 0,
  ...over,
});

describe("compression", () => {
  const cases: [number | undefined, { percent: number; tone: string } | null][] = [
    [undefined, null],
    [0, null],
    [-0.3, null],
    [0.42, { percent: 42, tone: "warning" }],
    [0.6, { percent: 60, tone: "success" }],
    [0.5, { percent: 50, tone: "success" }],
    [0.25, { percent: 25, tone: "warning" }],
    [0.249, { percent: 25, tone: "warning" }],
    [0.24, { percent: 24, tone: "accent" }],
    [1, { percent: 99, tone: "success" }],
    [37.5, { percent: 38, tone: "warning" }],
    [250, { percent: 99, tone: "success" }],
  ];
  for (const [ratio, want] of cases) it(`ratio ${ratio}`, () => expect(compressionShown(ratio)).toEqual(want));
});

describe("savings box", () => {
  const keys = (v: ReturnType<typeof savingsView>) => (v && v.kind === "billing" ? v.rows.map((r) => r.key) : null);
  it("an API account heads with its savings, is paid directly, and has no balance row", () => {
    const v = savingsView({
      customerType: "api",
      customerCharge: 0.01,
      customerSavings: 0.03,
      grossSavings: 0.05,
      tolmarProfit: 0.02,
      balanceAfter: 9,
    });
    expect(v).toMatchObject({ kind: "billing", api: true, headline: "yourSavings", amount: 0.03 });
    expect(keys(v)).toEqual(["gross", "yours", "tolmarShare", "charge", "apiInvoice"]);
    expect(v?.kind === "billing" && v.rows.find((r) => r.key === "charge")).toEqual({ key: "charge", amount: null });
  });
  it("a credit account: list price with the discount chip, token split, bonus and the balance", () => {
    const v = savingsView({
      customerType: "credit",
      customerCharge: 0.004,
      bonusBurn: 0.01,
      listpriceUsd: 0.02,
      enterpriseDiscountPctApplied: 12.6,
      tokensSaved: 300,
      tokensSavedCustomer: 180,
      balanceAfter: 0,
      tier: "premium",
    });
    expect(v).toMatchObject({ headline: "customerCharge", amount: 0.004, tier: "premium" });
    expect(v?.kind === "billing" && v.rows).toEqual([
      { key: "listprice", amount: 0.02, discountPct: 12.6 },
      { key: "tokensSplit", customer: 180, tolmar: 0 },
      { key: "charge", amount: 0.004 },
      { key: "bonus", bonus: 0.01, debited: 0 },
      { key: "balance", amount: 0 },
    ]);
  });
  const legacy: [Partial<ChatMessage>, unknown][] = [
    [
      { costWithoutVarn: 0.5, costWithVarn: 0.25 },
      { kind: "legacy", saving: 0.25, without: 0.5, with: 0.25 },
    ],
    [{ costWithoutVarn: 0.02, costWithVarn: 0.02 }, null],
    [{ costWithoutVarn: 0.01, costWithVarn: 0.02 }, null],
    [{ costWithoutVarn: 0, costWithVarn: 0 }, null],
    [{}, null],
  ];
  for (const [m, want] of legacy) it(`an older row ${JSON.stringify(m)}`, () => expect(savingsView(m)).toEqual(want));

  it("drawn: the headline opens the breakdown in the order of its rows", async () => {
    const { SavingsBox } = await import("./SavingsBox");
    render(
      <SavingsBox
        customerType="credit"
        customerCharge={0.5}
        grossSavings={2}
        customerSavings={1.2}
        balanceAfter={10}
        tier="fast"
      />,
    );
    const head = screen.getByRole("button");
    expect(head.textContent).toBe("Message cost: $0.500000");
    expect(screen.getByText("fast")).toBeTruthy();
    fireEvent.click(head);
    const text = screen.getByTestId("savings-breakdown").textContent;
    expect(text).toBe("Gross savings:$2.0000Your savings (60%):$1.2000Message cost:$0.500000New balance:$10.0000");
  });
});

describe("cost comparison", () => {
  it("the arithmetic: 500 input and 100 output tokens at 0.005 and 0.015 with ratio 0.91", () => {
    const est = costEstimate("q".repeat(2000), "a".repeat(400), 0.005, 0.015, 0.91);
    expect(est?.without).toBeCloseTo(0.004, 12);
    expect(est?.with).toBeCloseTo(0.001725, 12);
  });
  const edge: [string, string, number, number, number, unknown][] = [
    ["", "", 1, 1, 0.5, null],
    ["abc", "", 0, 0, 0.5, null],
    ["abcde", "", 1, 1, 5, { without: 0.002, with: 0.002 * 0.01 }],
    ["abcd", "a", Number.NaN, -3, 0.5, null],
  ];
  for (const [q, a, i, o, r, want] of edge)
    it(`q=${q.length} a=${a.length} prices ${i}/${o} ratio ${r}`, () => {
      const got = costEstimate(q, a, i, o, r);
      if (want === null) expect(got).toBeNull();
      else {
        expect(got?.without).toBeCloseTo((want as { without: number }).without, 12);
        expect(got?.with).toBeCloseTo((want as { with: number }).with, 12);
      }
    });

  it("drawn in direct mode for the current model, hidden when the proxy is on", async () => {
    const { CostComparison } = await import("./CostComparison");
    const { useChatStore } = await import("@/store/chatStore");
    const { useModelStore } = await import("@/store/modelStore");
    const { useSettingsStore } = await import("@/store/settingsStore");
    useSettingsStore.setState({ apiMode: "own-key", useProxy: false, language: "en", currency: "usd" });
    const model = { name: "M", provider: "P", providerKey: "p", available: true, outputPricePer1k: 0.015 };
    useModelStore.setState({
      models: [
        { ...model, id: "m1", inputPricePer1k: 0.005 },
        { ...model, id: "m2", inputPricePer1k: 0.01 },
      ],
    });
    useChatStore.setState({
      selectedModelId: "m1",
      messages: [
        { ...answer({ id: "u1", role: "user", content: "q".repeat(2000) }) },
        answer({ content: "a".repeat(400) }),
      ],
    });
    render(<CostComparison messageId="a1" />);
    await until(() => screen.queryByTestId("cost-comparison") !== null, "the estimate");
    expect(screen.getByTestId("cost-comparison").textContent).toBe("Without Varn:$0.004000/With Varn:$0.001725~");
    act(() => useChatStore.setState({ selectedModelId: "m2" }));
    expect(screen.getByTestId("cost-comparison").textContent).toBe("Without Varn:$0.006500/With Varn:$0.001950~");
    act(() => useSettingsStore.setState({ useProxy: true }));
    expect(screen.queryByTestId("cost-comparison")).toBeNull();
  });
});

describe("mode badge", () => {
  const cases: [Parameters<typeof modeBadgeKind>[0], string | null][] = [
    [{}, null],
    [{ mode: "normal" }, null],
    [{ mode: "normal", balanceEstimated: true }, "estimated"],
    [{ mode: "degraded", balanceEstimated: true, firstTurn: true }, "estimated"],
    [{ mode: "passive", firstTurn: true }, "first-turn"],
    [{ mode: "passive" }, "passive"],
    [{ mode: "passthrough" }, "passthrough"],
    [{ mode: "degraded" }, "degraded"],
    [{ mode: "unknown-mode" }, null],
  ];
  for (const [m, want] of cases) it(JSON.stringify(m), () => expect(modeBadgeKind(m)).toBe(want));

  it("a degraded badge's body: the fixed text, and the reason only when it is not blank", async () => {
    const { ModeBadge } = await import("./ModeBadge");
    const fixed = "Cost calculation failed — this turn was not billed. Underlying cause logged on the server.";
    for (const [reason, want] of [
      ["  ", fixed],
      ["db <down>", fixed + "\ndb <down>"],
    ]) {
      const { unmount, container } = render(<ModeBadge mode="degraded" billingDegradedReason={reason} />);
      fireEvent.click(screen.getByRole("button"));
      expect(container.querySelector("p")?.textContent).toBe(want);
      unmount();
    }
  });
});

describe("trust", () => {
  const levels: [number, string, string][] = [
    [100, "#3fb950", "qrv.verified"],
    [90, "#3fb950", "qrv.verified"],
    [89, "#00b4d8", "qrv.high"],
    [70, "#00b4d8", "qrv.high"],
    [69.9, "#d29922", "qrv.medium"],
    [40, "#d29922", "qrv.medium"],
    [39, "#f85149", "qrv.low"],
  ];
  for (const [conf, colour, key] of levels)
    it(`confidence ${conf}`, () => expect(trustLevel(conf)).toEqual({ colour, key }));

  const widths: [unknown, number][] = [
    [50, 50],
    [250, 100],
    [-5, 0],
    [Number.NaN, 0],
  ];
  for (const [v, want] of widths) it(`bar width for ${v}`, () => expect(trustBarWidth(v)).toBe(want));

  const status: [Partial<QrvData>, string][] = [
    [{ compliance: "ok", alignment: "failed" }, "qrv.complianceOk"],
    [{ compliance: "failed", alignment: "passed" }, "qrv.complianceFailed"],
    [{ compliance: "not_applicable" }, "qrv.complianceNotApplicable"],
    [{ alignment: "failed" }, "qrv.notEvaluated"],
    [{ alignment: "failed", sources: [{ type: "web" }] }, "qrv.failed"],
    [{ alignment: "flagged" }, "qrv.flagged"],
    [{ alignment: "passed" }, "qrv.passed"],
    [{ alignment: "whatever" }, "qrv.passed"],
    [{}, "qrv.passed"],
  ];
  for (const [q, key] of status)
    it(`status line of ${JSON.stringify(q)}`, () => expect(alignmentStatus(q).key).toBe(key));

  const links: [unknown, string | null][] = [
    ["https://example.org/a?b=1", "https://example.org/a?b=1"],
    ["http://example.org", "http://example.org/"],
    ["HTTPS://EXAMPLE.ORG/x", "https://example.org/x"],
    ["javascript:alert(1)", null],
    [" javascript:alert(1)", null],
    ["file:///etc/passwd", null],
    ["data:text/html,<b>x</b>", null],
    ["vhx://localhost/chat", null],
    ["//example.org", null],
    ["not a url", null],
    [42, null],
  ];
  for (const [url, want] of links) it(`link for ${String(url)}`, () => expect(safeLinkUrl(url)).toBe(want));

  const names: [string, string][] = [
    ["gpt-4o-mini", "OpenAI / GPT-4o Mini"],
    ["openai/gpt-4o", "OpenAI / GPT-4o"],
    ["claude-3-5-sonnet", "Anthropic / Claude 3-5 Sonnet"],
    ["gemini-1.5-flash", "Google / Gemini 1.5 Flash"],
    ["o3-mini", "OpenAI / o3 Mini"],
    ["llama3-70b", "Meta / llama3-70b"],
    ["acme/x-large", "acme / x Large"],
    ["somemodel", "somemodel"],
    ["xai/", "xAI"],
  ];
  for (const [id, want] of names) it(`display name of ${id}`, () => expect(modelDisplayName(id)).toBe(want));

  const qrv: QrvData = {
    confidence: 95,
    source: "gpt-4o-mini",
    compliance: "ok",
    alignmentChecks: [
      { name: "topic_drift", status: "passed", value: 0.12 },
      { name: "custom_check_name", status: "odd" },
    ],
    sources: [
      { type: "web", url: "https://example.org/page", title: "Example <b>page</b>" },
      { type: "web", url: "javascript:alert(1)", title: "Evil" },
      { type: "recall", turn: 3, keywords: ["alpha", "beta"] },
      { type: "pinned_fact", category: "city", value: "Oslo" },
      { type: "strange" },
    ],
    sourcesStatus: "validated",
    processSteps: ["compress_prompt", "verify"],
  };

  it("the panel: answer from, confidence, checks, sources with one https link, steps", async () => {
    const { TrustPill } = await import("./TrustPill");
    const { container } = render(<TrustPill qrvData={qrv} recallCount={0} />);
    const pill = screen.getByTestId("trust-pill");
    expect(pill.textContent).toBe("🔒 Verified");
    expect(pill.getAttribute("style")).toContain("background-color: #3fb95020");
    fireEvent.click(pill);
    expect(screen.getByTestId("trust-answer-from").textContent).toBe("OpenAI / GPT-4o Mini");
    expect(screen.getByTestId("trust-status").textContent).toBe("OK");
    expect(screen.getAllByTestId("trust-check").map((e) => e.textContent)).toEqual([
      "Topic drift12%",
      "custom check name",
    ]);
    const sources = screen.getAllByTestId("trust-source").map((e) => e.textContent);
    expect(sources).toEqual([
      "Example <b>page</b>",
      "Evil",
      "Recall from turn 3 (alpha, beta)",
      "Pinned fact: city Oslo",
      "Sources",
    ]);
    const anchors = container.querySelectorAll("a");
    expect(anchors).toHaveLength(1);
    expect(anchors[0].getAttribute("href")).toBe("https://example.org/page");
    expect(anchors[0].getAttribute("rel")).toBe("noopener noreferrer");
    expect(container.querySelector("b")).toBeNull();
    fireEvent.click(anchors[0]);
    await until(() => c.bridge.opened.length === 1, "the opener");
    expect(c.bridge.opened).toEqual(["https://example.org/page"]);
    fireEvent.click(screen.getByText("Evil"));
    expect(c.bridge.opened).toHaveLength(1);
    expect(screen.getByText("Validated")).toBeTruthy();
    expect(screen.getByText("compress prompt")).toBeTruthy();
  });

  it("data source lines: a label, the breakdown, recall keywords, else the model's knowledge", async () => {
    const { TrustPanel } = await import("./TrustPill");
    const cases: { q: QrvData; recallCount: number; keywords?: string[]; want: string }[] = [
      {
        q: { confidence: 50, dataSource: "mixed", dataSourceBreakdown: { orvek_pct: 60, training_pct: 40 } },
        recallCount: 0,
        keywords: ["k1", "k2"],
        want: "Mixed (training data + ORVEK memory)ORVEK 60% / training data 40%Matched on: k1, k2",
      },
      {
        q: { confidence: 50, dataSource: "training-data" },
        recallCount: 2,
        keywords: ["k"],
        want: "Model training data (parametric knowledge)",
      },
      { q: { confidence: 50 }, recallCount: 2, keywords: ["k"], want: "ORVEK memory (2)Matched on: k" },
      { q: { confidence: 50 }, recallCount: 0, want: "Model training data (parametric knowledge)" },
    ];
    for (const k of cases) {
      const { container, unmount } = render(
        <TrustPanel qrvData={k.q} recallCount={k.recallCount} recallKeywords={k.keywords} onClose={() => undefined} />,
      );
      const labels = [...container.querySelectorAll("div.uppercase")];
      const dataLabel = labels.find((l) => l.textContent === "Data retrieved from");
      expect(dataLabel?.parentElement?.textContent?.slice("Data retrieved from".length)).toBe(k.want);
      unmount();
    }
  });

  it("a confidence beyond 100 keeps the bar within the panel", async () => {
    const { TrustPanel } = await import("./TrustPill");
    render(<TrustPanel qrvData={{ confidence: 1e9 }} recallCount={0} onClose={() => undefined} />);
    expect(screen.getByTestId("trust-bar").style.width).toBe("100%");
  });
});

describe("recall panel", () => {
  it("three recalled with one stored source: one card and the missing note", async () => {
    const { RecallPanel } = await import("./RecallPanel");
    render(
      <RecallPanel
        recallCount={3}
        recallSources={[
          { snippet: "line 1\n<img src=x onerror=alert(1)>", turnNumber: 4, score: 0.876, ts: "2026-03-05T10:00:00Z" },
        ]}
      />,
    );
    const pill = screen.getByRole("button");
    expect(pill.textContent).toBe("🧠 ORVEK recalled 3 memories");
    fireEvent.click(pill);
    const cards = screen.getAllByTestId("recall-card");
    expect(cards).toHaveLength(1);
    expect(cards[0].textContent).toBe("#1 from turn 4 · 88% match · Mar 5, 2026line 1\n<img src=x onerror=alert(1)>");
    expect(cards[0].querySelector("img")).toBeNull();
    expect(screen.getByText("2 of 3 memories are internal references without stored text.")).toBeTruthy();
  });

  it("without sources: keywords as chips, else the no-keywords note; one memory in the singular", async () => {
    const { RecallPanel } = await import("./RecallPanel");
    const { unmount } = render(<RecallPanel recallCount={1} recallKeywords={["<script>x</script>", "b"]} />);
    fireEvent.click(screen.getByText("🧠 ORVEK recalled 1 memory"));
    expect(screen.getByRole("dialog").textContent).toContain("Matched on these keywords:<script>x</script>b");
    expect(screen.getByRole("dialog").querySelector("script")).toBeNull();
    unmount();
    render(<RecallPanel recallCount={2} />);
    fireEvent.click(screen.getByRole("button"));
    expect(screen.getByRole("dialog").textContent).toContain(
      "ORVEK retrieved memories but did not return keyword details.",
    );
  });

  it("a date that does not read as a date is left out; Norwegian dates under nb", async () => {
    const { RecallPanel } = await import("./RecallPanel");
    const { useSettingsStore } = await import("@/store/settingsStore");
    useSettingsStore.setState({ language: "nb" });
    render(
      <RecallPanel
        recallCount={2}
        recallSources={[
          { snippet: "a", ts: "not a date" },
          { snippet: "b", ts: "2026-03-05T10:00:00Z" },
        ]}
      />,
    );
    fireEvent.click(screen.getAllByRole("button")[0]);
    const cards = screen.getAllByTestId("recall-card");
    expect(cards[0].textContent).toBe("#1a");
    expect(cards[1].textContent).toContain(
      new Date("2026-03-05T10:00:00Z").toLocaleDateString("nb-NO", { year: "numeric", month: "short", day: "numeric" }),
    );
  });
});

describe("pop-over placement", () => {
  // the visible list: 600 px tall from y = 100, 800 px wide from x = 200; a 300 × 250 pop-over
  const view = { top: 100, bottom: 700, left: 200, right: 1000 };
  const panel = { width: 300, height: 250 };
  const pill = (top: number, left = 240) => ({ top, bottom: top + 20, left, right: left + 90 });
  it.each([
    { name: "room above: above, as before", pill: pill(500), side: "above", maxHeight: 396, offsetX: 0 },
    { name: "just fits above", pill: pill(354), side: "above", maxHeight: 250, offsetX: 0 },
    { name: "one pixel short above: below", pill: pill(353), side: "below", maxHeight: 323, offsetX: 0 },
    { name: "pill at the top of the list: below", pill: pill(110), side: "below", maxHeight: 566, offsetX: 0 },
    { name: "pill half scrolled out at the top: below", pill: pill(90), side: "below", maxHeight: 586, offsetX: 0 },
    {
      name: "room on neither side, more below: below, cut to the room",
      panel: { width: 300, height: 400 },
      pill: pill(300),
      side: "below",
      maxHeight: 376,
      offsetX: 0,
    },
    {
      name: "room on neither side, more above: above, cut to the room",
      panel: { width: 300, height: 400 },
      pill: pill(420),
      side: "above",
      maxHeight: 316,
      offsetX: 0,
    },
    {
      name: "pill near the right edge: moved left to end inside",
      pill: pill(500, 850),
      side: "above",
      maxHeight: 396,
      offsetX: -150,
    },
    {
      name: "a list narrower than the pop-over: its left edge at the list's",
      view: { ...view, right: 400 },
      pill: pill(500, 260),
      side: "above",
      maxHeight: 396,
      offsetX: -60,
    },
  ])("$name", ({ pill, side, maxHeight, offsetX, ...over }) => {
    expect(popoverPlacement(pill, over.panel ?? panel, over.view ?? view, 4)).toEqual({ side, maxHeight, offsetX });
  });
});

describe("memory graph", () => {
  const cases: { points: { turn: number; memory: number }[]; shown: boolean }[] = [
    { points: [], shown: false },
    { points: [{ turn: 1, memory: 100 }], shown: false },
    {
      points: [
        { turn: 1, memory: 100 },
        { turn: 2, memory: Number.NaN },
      ],
      shown: false,
    },
    {
      points: [
        { turn: 1, memory: Infinity },
        { turn: 2, memory: 3 },
      ],
      shown: false,
    },
    {
      points: [
        { turn: 1, memory: 100 },
        { turn: 2, memory: 120 },
      ],
      shown: true,
    },
  ];
  for (const k of cases)
    it(`${k.points.length} points ${JSON.stringify(k.points.map((p) => p.memory))}`, async () => {
      const { MemoryGraph } = await import("./MemoryGraph");
      const { useChatStore } = await import("@/store/chatStore");
      useChatStore.setState({ memoryPoints: k.points });
      render(<MemoryGraph />);
      expect(screen.queryByTestId("memory-graph") !== null).toBe(k.shown);
      if (k.shown) expect(screen.getByText("O(1) Memory — flat = infinite context at constant cost")).toBeTruthy();
    });

  it("the mean of the points is the dashed line's height", async () => {
    const { meanMemory } = await import("./MemoryGraph");
    expect(meanMemory([{ memory: 100 }, { memory: 120 }, { memory: 140 }])).toBe(120);
    expect(meanMemory([])).toBeNaN();
  });
});
