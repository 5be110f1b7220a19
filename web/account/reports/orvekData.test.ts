// The ORVEK report's figures on the rig's real SQLite, with two users' messages: ratios stored as
// percentages and as fractions, the baseline, and the keywords of both stored forms.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { openClient, type Client } from "@/test/client";
import { economyWindow } from "@/test/economy";
import { formatRatioPct, screenRatioPct, topKeywords, withDerived, ZERO_ORVEK } from "./orvekData";

let c: Client;
let w: Awaited<ReturnType<typeof economyWindow>>;

interface Row {
  id: string;
  user?: string;
  role?: string;
  ratio?: number | null;
  saved?: number;
  you?: number;
  tolmar?: number;
  recall?: number;
  keywords?: string | null;
  listprice?: number | null;
  without?: number;
  charge?: number;
}

let seq = 0;
async function message(r: Row) {
  await w.db.execute(
    `INSERT INTO messages (id, conv_id, role, content, ts, user_id, compression_ratio, tokens_saved,
       tokens_saved_customer, tokens_saved_tolmar, recall_count, recall_keywords, listprice_usd,
       cost_without_varn, customer_charge)
     VALUES ($1, 'c1', $2, '', $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)`,
    [
      r.id,
      r.role ?? "assistant",
      `2026-02-01T10:00:${String(seq++).padStart(2, "0")}.000Z`,
      r.user ?? "user-1",
      r.ratio === undefined ? 0 : r.ratio,
      r.saved ?? 0,
      r.you ?? 0,
      r.tolmar ?? 0,
      r.recall ?? 0,
      r.keywords ?? null,
      r.listprice === undefined ? null : r.listprice,
      r.without ?? 0,
      r.charge ?? 0,
    ],
  );
}

async function load() {
  const { loadOrvekReport } = await import("./orvekData");
  return loadOrvekReport();
}

async function open(userId: string | null = "user-1") {
  c = openClient();
  c.signIn();
  w = await economyWindow(userId);
  await w.db.execute(
    "INSERT INTO conversations (id, title, created_at, updated_at, user_id) VALUES ('c1', 't', '2026-01-01', '2026-01-01', 'user-1')",
  );
}

beforeEach(() => {
  seq = 0;
});

afterEach(async () => {
  await c.close();
});

describe("the aggregate", () => {
  it("counts only this user's answers, percentages and fractions alike", async () => {
    await open();
    await message({ id: "a1", ratio: 35, saved: 100, you: 60, tolmar: 40, recall: 2, listprice: 0.02, charge: 0.01 });
    await message({
      id: "a2",
      ratio: 0.55,
      saved: 50,
      you: 30,
      tolmar: 20,
      recall: 0,
      listprice: null,
      without: 0.5,
      charge: 0.1,
    });
    await message({ id: "a3", ratio: 0, saved: 10, you: 6, tolmar: 4, recall: 3, listprice: 0.001, charge: 0.002 });
    await message({ id: "a4", ratio: null, recall: 1 }); // an answer from before the ratio was stored
    // a question and another user's answer do not count
    await message({ id: "q1", role: "user", ratio: 90, saved: 999, recall: 9, charge: 9 });
    await message({ id: "o1", user: "user-2", ratio: 0.99, saved: 5000, recall: 7, listprice: 100, charge: 1 });

    const d = await load();
    expect(d.compressionAvg).toBeCloseTo(0.45, 12);
    expect(d.compressionBest).toBeCloseTo(0.55, 12);
    expect([d.tokensSavedTotal, d.tokensSavedYou, d.tokensSavedTolmar]).toEqual([160, 96, 64]);
    expect([d.recallTotal, d.recallTurns]).toEqual([6, 3]);
    // list prices where given (0 included), the cost without the gateway where it is null
    expect(d.roiBaselineUsd).toBeCloseTo(0.521, 12);
    expect(d.roiWithVarnUsd).toBeCloseTo(0.112, 12);
    expect(withDerived(d).recallAvgPerTurn).toBe(2);
    expect(withDerived(d).roiSavedUsd).toBeCloseTo(0.409, 12);
  });

  it("gives zeros where nothing is stored, and the zero record without a user, querying no messages", async () => {
    await open();
    await message({ id: "o1", user: "user-2", ratio: 0.5, saved: 10, recall: 1, keywords: "x" });
    expect(await load()).toEqual(ZERO_ORVEK);
    await c.close();

    await open(null);
    await message({ id: "a1", ratio: 0.5, saved: 10, recall: 1, keywords: "x" });
    const before = c.bridge.calls.length;
    expect(await load()).toEqual(ZERO_ORVEK);
    const queries = c.bridge.calls.slice(before).map((k) => String(k.args.query ?? ""));
    expect(queries.some((q) => /messages/.test(q))).toBe(false);
  });

  it("never gives a negative saving when the charge is above the baseline", async () => {
    await open();
    await message({ id: "a1", ratio: 0.2, saved: 10, listprice: 0.01, charge: 0.05 });
    const d = withDerived(await load());
    expect(d.roiSavedUsd).toBe(0);
    expect(withDerived(ZERO_ORVEK).recallAvgPerTurn).toBe(0);
  });
});

describe("keywords", () => {
  it("reads both stored forms from questions and answers alike, every occurrence counted", async () => {
    await open();
    await message({ id: "a1", keywords: '["alpha","beta"]' });
    await message({ id: "q1", role: "user", keywords: "alpha, beta" });
    await message({ id: "a2", keywords: "gamma,, gamma ,alpha" });
    await message({ id: "a3", keywords: '["",  "delta"]' });
    await message({ id: "a4", keywords: "[not json, delta" });
    await message({ id: "a5", keywords: "" });
    await message({ id: "o1", user: "user-2", keywords: "alpha" });
    expect((await load()).topKeywords).toEqual([
      { keyword: "alpha", count: 3 },
      { keyword: "beta", count: 2 },
      { keyword: "gamma", count: 2 },
      { keyword: "delta", count: 2 },
      { keyword: "[not json", count: 1 },
    ]);
  });

  it("keeps the ten most frequent, ties in the order first met", () => {
    const stored = ["k1,k2,k3,k4,k5,k6", "k7,k8,k9,k10,k11,k12", "k12", "k11", "k5"];
    expect(topKeywords(stored)).toEqual([
      { keyword: "k5", count: 2 },
      { keyword: "k11", count: 2 },
      { keyword: "k12", count: 2 },
      ...["k1", "k2", "k3", "k4", "k6", "k7", "k8"].map((keyword) => ({ keyword, count: 1 })),
    ]);
  });
});

describe("ratio texts", () => {
  it.each([
    // value, PDF, screen
    [0.35, "35%", "35%"],
    [0.004, "0%", "0%"],
    [1, "100%", "99%"],
    [35, "35%", "99%"], // the PDF form reads a value above 1 as a percentage
    [0, "—", "—"],
    [-0.2, "—", "0%"],
    [NaN, "—", "—"],
  ])("%s", (v, pdf, screen) => {
    expect(formatRatioPct(v)).toBe(pdf);
    expect(screenRatioPct(v)).toBe(screen);
  });
});
