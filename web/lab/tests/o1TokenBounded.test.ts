// The token-bounded proof against the lab gateway, its pauses on fake timers: a gateway whose
// compressed prompt levels off passes; one whose compressed prompt grows with the history, or
// that leaves its early figures out, fails; a failed turn gives the aborted verdict beside ok as
// its own rule decides; a cancel is judged on the turns answered.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { openSignedInLab, type LabRig } from "@/test/lab";
import { expectConversationResent, metricsOf, outputLines, seriesOf, startStoredRun, storedRuns } from "@/test/labRun";
import { SYSTEM, userMessage } from "./o1TokenBounded";

const ID = "o1-token-bounded";
let rig: LabRig;
beforeEach(async () => {
  rig = await openSignedInLab();
});
afterEach(async () => {
  await rig.close();
});

const HEAD = [
  "=== O(1) Proof via api.orvek.example ===",
  "Model:  m-test",
  "Turns:  30",
  "",
  "Turn | Original | Compressed | Saved   | Ratio  | Recalls",
  "-----|----------|------------|---------|--------|--------",
];

/** Compressed counts scripted per turn: `early` for turns up to 10, `late` from 25, 120 between. */
const compressedBy = (early: number | null, late: number) => (r: LabRig) => {
  r.gateway.headersByTurn = (t) => ({ "x-varn-compressed-tokens": t <= 10 ? early : t >= 25 ? late : 120 });
};
const capped = (r: LabRig) => {
  r.gateway.compressedCap = 150;
};

describe("token-bounded proof", () => {
  it.each([
    {
      name: "a compressed prompt capped while the history grows",
      setUp: capped,
      ok: true,
      verdicts: [
        "O(1) CONFIRMED — compressed tokens stayed within 1.30× while raw history grew 4.07×",
        "O(1) BEKREFTET — komprimerte tokens holdt seg innen 1.30× mens rå historikk vokste 4.07×",
      ],
      lines: [
        "Early (turns 5–10) avg original:    289 tokens",
        "Late  (turns 25–30) avg original:  1174 tokens",
        "Early (turns 5–10) avg compressed:  115 tokens",
        "Late  (turns 25–30) avg compressed: 150 tokens",
        "Original growth ratio:  4.07× (history accumulates linearly — expected)",
        "Compressed growth ratio: 1.30× (must stay bounded to prove O(1))",
      ],
      samples: 30,
    },
    {
      name: "a compressed prompt growing with the history",
      ok: false,
      verdicts: [
        "O(1) NOT confirmed — compressed tokens grew 4.07× (need ≤1.5×)",
        "O(1) IKKE bekreftet — komprimerte tokens vokste 4.07× (krever ≤1.5×)",
      ],
      lines: ["Compressed growth ratio: 4.07× (must stay bounded to prove O(1))"],
      samples: 30,
    },
    {
      name: "the early compressed figures missing",
      setUp: compressedBy(null, 150),
      ok: false,
      verdicts: [
        "O(1) NOT confirmed — compressed tokens grew 0.00× (need ≤1.5×)",
        "O(1) IKKE bekreftet — komprimerte tokens vokste 0.00× (krever ≤1.5×)",
      ],
      lines: ["Early (turns 5–10) avg compressed:  0 tokens", "Late  (turns 25–30) avg compressed: 150 tokens"],
      samples: 30,
    },
    {
      name: "a growth of exactly 1.5",
      setUp: compressedBy(100, 150),
      ok: true,
      verdicts: [
        "O(1) CONFIRMED — compressed tokens stayed within 1.50× while raw history grew 4.07×",
        "O(1) BEKREFTET — komprimerte tokens holdt seg innen 1.50× mens rå historikk vokste 4.07×",
      ],
      samples: 30,
    },
    {
      name: "a growth just over 1.5",
      setUp: compressedBy(100, 151),
      ok: false,
      verdicts: [
        "O(1) NOT confirmed — compressed tokens grew 1.51× (need ≤1.5×)",
        "O(1) IKKE bekreftet — komprimerte tokens vokste 1.51× (krever ≤1.5×)",
      ],
      samples: 30,
    },
    {
      name: "a failure after 25 good turns",
      setUp: (r: LabRig) => {
        capped(r);
        r.gateway.failures.push({ turn: 26, status: 502, body: { error: { message: "upstream" } } });
      },
      ok: true,
      verdicts: [
        'Run aborted at turn 26: HTTP 502: {"error":{"message":"upstream"}}',
        'Avbrutt på tur 26: HTTP 502: {"error":{"message":"upstream"}}',
      ],
      lines: [
        'Turn 26 failed: HTTP 502: {"error":{"message":"upstream"}}',
        "Late  (turns 25–30) avg compressed: 150 tokens",
      ],
      samples: 25,
    },
    {
      name: "a failure after three turns",
      setUp: (r: LabRig) => {
        capped(r);
        r.gateway.failures.push({ turn: 4, status: 429, body: "slow down" });
      },
      ok: false,
      verdicts: [
        'Run aborted at turn 4: HTTP 429: {"error":{"message":"HTTP 429: slow down"}}',
        'Avbrutt på tur 4: HTTP 429: {"error":{"message":"HTTP 429: slow down"}}',
      ],
      lines: [
        'Turn 4 failed: HTTP 429: {"error":{"message":"HTTP 429: slow down"}}',
        "Compressed growth ratio: 0.00× (must stay bounded to prove O(1))",
      ],
      samples: 3,
    },
  ])("$name", async ({ setUp, ok, verdicts, lines, samples }) => {
    setUp?.(rig);
    const result = await (await startStoredRun(ID)).drive();
    expect(result.ok).toBe(ok);
    expect([result.verdict, result.verdictNb]).toEqual(verdicts);
    const log = outputLines(result);
    expect(log.slice(0, 6)).toEqual(HEAD);
    expect(log.slice(6 + samples, 6 + samples + (samples < 30 ? 3 : 2))).toEqual(
      samples < 30
        ? [expect.stringMatching(/^Turn \d+ failed: /), "", "=== O(1) ANALYSIS ==="]
        : ["", "=== O(1) ANALYSIS ==="],
    );
    for (const line of lines ?? []) expect(log).toContain(line);
    expect(result.metrics!.map((m) => [m.name, m.unit])).toEqual([
      ["totalTurns", undefined],
      ["earlyAvgCompressedTokens", undefined],
      ["lateAvgCompressedTokens", undefined],
      ["compressedGrowthFactor", undefined],
      ["originalGrowthFactor", undefined],
    ]);
    expect(metricsOf(result).totalTurns).toBe(samples);
    expect(seriesOf(result)).toEqual({ original: samples, compressed: samples });
  });

  it("logs each answered turn as a right-aligned row and charts both token counts", async () => {
    capped(rig);
    rig.gateway.headers["x-varn-compression-ratio"] = "0.4567";
    const result = await (await startStoredRun(ID)).drive();
    const log = outputLines(result);
    expect(log[6]).toBe("   1 |       53 |         21 |      32 |  45.7% |       0");
    expect(log[35]).toBe("  30 |     1327 |        150 |    1177 |  45.7% |      20");
    expect(result.chart!.slice(0, 2)).toEqual([
      { series: "original", x: 1, y: 53 },
      { series: "compressed", x: 1, y: 21 },
    ]);
    const m = metricsOf(result);
    expect(m.compressedGrowthFactor).toBeCloseTo(m.lateAvgCompressedTokens / m.earlyAvgCompressedTokens, 12);
    expect((await storedRuns(rig, ID)).map((r) => [r.ok, r.output])).toEqual([[true, result.output]]);
  });

  it("resends the whole conversation every turn, system first, with the override's model and no extra header", async () => {
    capped(rig);
    await (await startStoredRun(ID)).drive();
    expectConversationResent(
      rig,
      SYSTEM,
      Array.from({ length: 30 }, (_, i) => userMessage(i + 1)),
    );
  });

  it.each([
    [
      1,
      "Turn 1: Server 1.2.3.4:3001, budget $10000, team member Bob is responsible for frontend. Sprint velocity: 31 points. Deadline: 2026-01-15.",
    ],
    [
      5,
      "Turn 5: Server 5.10.15.20:3005, budget $50000, team member Alice is responsible for backend. Sprint velocity: 35 points. Deadline: 2026-05-15.",
    ],
    [
      13,
      "Turn 13: Server 13.26.39.52:3013, budget $130000, team member Diana is responsible for QA. Sprint velocity: 43 points. Deadline: 2026-01-15.",
    ],
    [
      20,
      "Turn 20: Server 20.40.60.80:3020, budget $200000, team member Alice is responsible for backend. Sprint velocity: 50 points. Deadline: 2026-08-15.",
    ],
    [21, "What do you remember about turn 6? Report the budget, server address, and team member."],
    [30, "What do you remember about turn 15? Report the budget, server address, and team member."],
  ])("the user message of turn %i", (t, text) => {
    expect(userMessage(t)).toBe(text);
  });

  it("a cancel in the pause after turn 24 is judged on 24 turns: not confirmed, no failed turn", async () => {
    capped(rig);
    const run = await startStoredRun(ID);
    await run.until(() => run.lines.some((l) => l.startsWith("  24 |")));
    run.cancel();
    const result = await run.result;
    expect(rig.gateway.turns).toBe(24);
    expect(result.ok).toBe(false);
    expect([result.verdict, result.verdictNb]).toEqual([
      "O(1) NOT confirmed — compressed tokens grew 0.00× (need ≤1.5×)",
      "O(1) IKKE bekreftet — komprimerte tokens vokste 0.00× (krever ≤1.5×)",
    ]);
    expect(result.output).not.toMatch(/failed|ERROR/);
    expect(metricsOf(result).totalTurns).toBe(24);
  });

  it("a cancel with turn 27 in flight is no failed turn: the 26 answered turns are judged", async () => {
    capped(rig);
    rig.gateway.holds.push({ turn: 27 });
    const run = await startStoredRun(ID);
    await run.until(() => rig.gateway.heldCount === 1);
    run.cancel();
    const result = await run.result;
    rig.gateway.release();
    expect(result.output).not.toMatch(/failed|ERROR/);
    expect(metricsOf(result).totalTurns).toBe(26);
    expect(result.ok).toBe(true);
    expect(result.verdict).toMatch(/^O\(1\) CONFIRMED — compressed tokens stayed within 1\.\d\d× /);
  });

  it("a turn unanswered for 120 s fails the run at that turn", async () => {
    capped(rig);
    rig.gateway.holds.push({ turn: 5 });
    const result = await (await startStoredRun(ID)).drive();
    rig.gateway.release();
    expect(outputLines(result)).toContain("Turn 5 failed: Timed out after 120000 ms");
    expect([result.ok, result.verdict]).toEqual([false, "Run aborted at turn 5: Timed out after 120000 ms"]);
  });
});
