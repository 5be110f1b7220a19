// The analytics derivations: compression points, the scaling proof's plateau and headline, the
// top conversations, the blockers, the figures' fallbacks and the UTC windows.
import { describe, expect, it } from "vitest";
import type { ChatMessage } from "@/chat";
import type { BillingHistory } from "@/lib/analyticsService";
import {
  analyticsFigures,
  compressionPoints,
  periodWindow,
  scalingProof,
  topConversations,
  welcomeBlocker,
} from "./analyticsFigures";

const msg = (over: Partial<ChatMessage>): ChatMessage => ({
  id: Math.random().toString(36),
  convId: "c1",
  role: "assistant",
  content: "",
  ts: "2026-01-01T00:00:00Z",
  tokensSaved: 0,
  recallCount: 0,
  ...over,
});

describe("compression points", () => {
  it("scales fractions, keeps percentages, holds the range and sorts by time", () => {
    const local = [
      msg({ ts: "2026-01-03T00:00:00Z", compressionRatio: 150 }),
      msg({ ts: "2026-01-01T00:00:00Z", compressionRatio: 0.42 }),
      msg({ ts: "2026-01-02T00:00:00Z", compressionRatio: 42 }),
      msg({ ts: "2026-01-04T00:00:00Z", compressionRatio: 0 }),
      msg({ role: "user", compressionRatio: 0.9 }),
    ];
    expect(compressionPoints(local, "all", [])).toEqual([
      { turn: 1, ratio: 42 },
      { turn: 2, ratio: 42 },
      { turn: 3, ratio: 99 },
    ]);
  });
  it("falls back to the memory points only for all time", () => {
    const points = [
      { turn: 5, memory: 1, compressionRatio: 0.3 },
      { turn: 2, memory: 1 },
    ];
    expect(compressionPoints([], "all", points)).toEqual([
      { turn: 1, ratio: 0 },
      { turn: 2, ratio: 30 },
    ]);
    expect(compressionPoints([], "7d", points)).toEqual([]);
  });
});

describe("the scaling proof", () => {
  const pts = (...m: number[]) => m.map((memory, i) => ({ turn: (i + 1) * 2, memory }));
  it("finds the plateau of the worked example and its headline", () => {
    const r = scalingProof(pts(1000, 1500, 1520, 1480));
    expect(r.plateauTurn).toBe(4);
    expect(r.chartData.at(-1)).toEqual({ turn: 4, yours: 1480, without: 4000 });
    expect(r.savingsPercent).toBe(63);
  });
  it.each([
    ["three points", pts(1000, 1000, 1000), null],
    ["steady growth", pts(1000, 2000, 3000, 4000, 5000), null],
    ["a later plateau", pts(100, 500, 800, 1000, 1050, 1020), 6],
    ["zeros never count", pts(0, 0, 0, 0), null],
  ])("%s", (_name, points, plateau) => expect(scalingProof(points).plateauTurn).toBe(plateau));
  it("orders by the stored turn, numbers from 1, and takes a baseline of 1 for a first 0", () => {
    const r = scalingProof([
      { turn: 9, memory: 30 },
      { turn: 3, memory: 0 },
    ]);
    expect(r.chartData).toEqual([
      { turn: 1, yours: 0, without: 1 },
      { turn: 2, yours: 30, without: 2 },
    ]);
    expect(r.savingsPercent).toBe(0);
    expect(scalingProof([]).hasData).toBe(false);
  });
});

describe("top conversations", () => {
  it("cuts titles above 18 characters, counts messages, keeps ties in order, at most five", () => {
    const convs = ["exactly-18-chars-x", "nineteen-characters", "c", "d", "e", "f"].map((title, i) => ({
      id: "k" + i,
      title,
      createdAt: "",
      updatedAt: "",
    }));
    const local = [msg({ convId: "k2" }), msg({ convId: "k2" }), msg({ convId: "k1" })];
    expect(topConversations(convs, local)).toEqual([
      { name: "c", fullTitle: "c", messages: 2 },
      { name: "nineteen-charact…", fullTitle: "nineteen-characters", messages: 1 },
      { name: "exactly-18-chars-x", fullTitle: "exactly-18-chars-x", messages: 0 },
      { name: "d", fullTitle: "d", messages: 0 },
      { name: "e", fullTitle: "e", messages: 0 },
    ]);
  });
});

describe("welcome blockers", () => {
  it.each([
    ["varn-credits", false, 5, [], "noVarnConnection"],
    ["varn-credits", true, 0, [], "zeroBalance"],
    ["varn-credits", true, 1, [], null],
    ["own-key", true, 0, [{ active: false }], "noProviderKey"],
    ["own-key", false, 0, [{ active: true }], null],
  ] as const)("%s, connected %s, balance %s", (mode, connected, balance, keys, want) =>
    expect(welcomeBlocker(mode, connected, balance, keys)).toBe(want),
  );
});

describe("figures and windows", () => {
  const history = (s: Partial<BillingHistory["summary"]>): BillingHistory => ({
    entries: [],
    summary: {
      totalSpentUsd: 0,
      totalSavingsUsd: 0,
      totalCustomerSavingsUsd: 0,
      totalTolmarProfitUsd: 0,
      totalTokensSaved: 0,
      totalTokensUsed: 0,
      totalRequests: 0,
      ...s,
    },
  });
  const local = [
    msg({
      tokensSaved: 100,
      customerCharge: 1,
      costWithoutVarn: 3,
      costWithVarn: 1,
      customerSavings: 1.2,
      tolmarProfit: 0.8,
      recallCount: 3,
    }),
    msg({ role: "user", tokensSaved: 0, recallCount: 0 }),
    msg({ tokensSaved: 50, recallCount: 0 }),
  ];
  it("takes the history, falling back to local sums where it has zeros", () => {
    expect(analyticsFigures(history({ totalSpentUsd: 5, totalSavingsUsd: 0 }), local)).toEqual({
      tokensSaved: 150,
      grossSavings: 0,
      spent: 5,
      customerSavings: 1.2,
      makerShare: 0.8,
      avgRecall: "1.5",
    });
  });
  it("without a history: local sums, gross savings from the cost pair", () => {
    expect(analyticsFigures(null, local)).toMatchObject({ grossSavings: 2, spent: 1, avgRecall: "1.5" });
    expect(analyticsFigures(null, []).avgRecall).toBe("0.0");
  });
  it("counts the periods in UTC dates", () => {
    const now = new Date("2026-03-01T00:30:00+02:00"); // still February in UTC
    expect(periodWindow("7d", now)).toEqual({ from: "2026-02-21", to: "2026-02-28" });
    expect(periodWindow("all", now).from).toBe("2025-02-28");
  });
});
