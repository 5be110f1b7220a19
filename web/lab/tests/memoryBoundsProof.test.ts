// The memory-bounds proof against the lab gateway, its pauses on fake timers: figures that level
// off pass; any one reported figure that grows fails and is named; figures never reported take no
// part; a gateway reporting none gets the missing-telemetry ending; too few turns, a failed turn
// and a cancel each end as the test decides.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { GatewayLab } from "../../../e2e/fakes/gatewayLab.mjs";
import { openSignedInLab, type LabRig } from "@/test/lab";
import { expectConversationResent, metricsOf, outputLines, seriesOf, startStoredRun } from "@/test/labRun";
import { SYSTEM, userMessage } from "./memoryBoundsProof";

const ID = "memory-bounds-proof";
let rig: LabRig;
beforeEach(async () => {
  rig = await openSignedInLab();
});
afterEach(async () => {
  await rig.close();
});

const HEAD = [
  "=== Memory bounds proof ===",
  "Endpoint: https://api.orvek.example",
  "Model:    m-test",
  "Turns:    50",
  "",
  "Turn | Oracle | Pinned | Memory(KB) | Compressed | Recalls",
  "-----|--------|--------|------------|------------|--------",
];
const MISSING = [
  "",
  "KQ3 did not surface any memory-bounds headers (X-Varn-Orvek-Oracle-Size,",
  "X-Varn-Orvek-Pinned-Facts, X-Varn-Orvek-Memory-Kb).",
  "This test needs the KQ3 build that ships those headers (KQ3 memory-telemetry).",
  "Open Settings → API and confirm the configured Varn endpoint, then ask",
  "the Tolmar ops team for the KQ3 deploy status.",
];
const MISSING_VERDICTS = [
  "KQ3 build does not surface memory-bounds telemetry yet — needs KQ3 memory-telemetry deploy",
  "KQ3-bygget eksponerer ikke minne-bounds-telemetri ennå — trenger KQ3 memory-telemetry-deploy",
];
const METRICS = [
  "totalTurns",
  "lateOracleIndexSize",
  "latePinnedFacts",
  "lateMemoryKb",
  "oracleGrowthRatio",
  "pinnedGrowthRatio",
  "memoryGrowthRatio",
];

const memory =
  (series: GatewayLab["memory"]["series"], fields = ["oracle", "pinned", "memoryKb"], lateFrom = 25) =>
  (r: LabRig) => {
    r.gateway.memory = { series, fields, lateFrom };
  };
/** One figure alone, scripted: `early` up to turn 10, `late` from turn 45, `between` in between. */
const only =
  (header: string, early: number, late: number, between = early) =>
  (r: LabRig) => {
    r.gateway.memory.fields = [];
    r.gateway.headersByTurn = (t) => ({ [header]: t <= 10 ? early : t >= 45 ? late : between });
  };

describe("memory bounds proof", () => {
  it.each([
    {
      name: "three figures levelling off",
      ok: true,
      verdicts: [
        "Bounds CONFIRMED — oracle index 1.33×, pinned facts 1.14×, memory KB 1.18× (≤1.5× threshold)",
        "Bounds BEKREFTET — oracle-indeks 1.33×, pinnede fakta 1.14×, minne KB 1.18× (≤1.5× terskel)",
      ],
      lines: [
        "",
        "=== PLATEAU ANALYSIS ===",
        "Oracle index:  early=23  late=30  ratio=1.33×",
        "Pinned facts:  early=7  late=8  ratio=1.14×",
        "Memory (KB):   early=85     late=100     ratio=1.18×",
      ],
      samples: 50,
    },
    {
      name: "the recall index growing",
      setUp: memory({ oracle: "growing" }),
      ok: false,
      verdicts: [
        "Bounds NOT confirmed — failed: oracle index (6.33×) (need ≤1.5×)",
        "Bounds IKKE bekreftet — feilet: oracle-indeks (6.33×) (krever ≤1.5×)",
      ],
      lines: ["Oracle index:  early=38  late=238  ratio=6.33×"],
      samples: 50,
    },
    {
      name: "the pinned facts growing",
      setUp: memory({ pinned: "growing" }),
      ok: false,
      verdicts: [
        "Bounds NOT confirmed — failed: pinned facts (6.33×) (need ≤1.5×)",
        "Bounds IKKE bekreftet — feilet: pinnede fakta (6.33×) (krever ≤1.5×)",
      ],
      samples: 50,
    },
    {
      name: "the session memory growing",
      setUp: memory({ memoryKb: "growing" }),
      ok: false,
      verdicts: [
        "Bounds NOT confirmed — failed: memory KB (4.69×) (need ≤1.5×)",
        "Bounds IKKE bekreftet — feilet: minne KB (4.69×) (krever ≤1.5×)",
      ],
      lines: ["Memory (KB):   early=130     late=610     ratio=4.69×"],
      samples: 50,
    },
    {
      name: "all three growing",
      setUp: memory("growing"),
      ok: false,
      verdicts: [
        "Bounds NOT confirmed — failed: oracle index (6.33×), pinned facts (6.33×), memory KB (4.69×) (need ≤1.5×)",
        "Bounds IKKE bekreftet — feilet: oracle-indeks (6.33×), pinnede fakta (6.33×), minne KB (4.69×) (krever ≤1.5×)",
      ],
      samples: 50,
    },
    {
      name: "no memory telemetry",
      setUp: memory("none"),
      ok: false,
      verdicts: MISSING_VERDICTS,
      missing: true,
      samples: 50,
    },
    {
      name: "only the session memory, 200 KB early and 250 KB late",
      setUp: only("x-varn-orvek-memory-kb", 200, 250, 230),
      ok: true,
      verdicts: [
        "Bounds CONFIRMED — memory KB 1.25× (≤1.5× threshold)",
        "Bounds BEKREFTET — minne KB 1.25× (≤1.5× terskel)",
      ],
      lines: [
        "Oracle index:  early=0  late=0  ratio=0.00×",
        "Pinned facts:  early=0  late=0  ratio=0.00×",
        "Memory (KB):   early=200     late=250     ratio=1.25×",
      ],
      samples: 50,
    },
    {
      name: "the pinned facts reported only after turn 10",
      setUp: memory({ pinned: "late-only" }, undefined, 11),
      ok: false,
      verdicts: [
        "Bounds NOT confirmed — failed: pinned facts (0.00×) (need ≤1.5×)",
        "Bounds IKKE bekreftet — feilet: pinnede fakta (0.00×) (krever ≤1.5×)",
      ],
      lines: ["Pinned facts:  early=0  late=8  ratio=0.00×"],
      samples: 50,
    },
    {
      name: "a growth of exactly 1.5",
      setUp: only("x-varn-orvek-oracle-size", 100, 150),
      ok: true,
      verdicts: [
        "Bounds CONFIRMED — oracle index 1.50× (≤1.5× threshold)",
        "Bounds BEKREFTET — oracle-indeks 1.50× (≤1.5× terskel)",
      ],
      samples: 50,
    },
    {
      name: "a growth just over 1.5",
      setUp: only("x-varn-orvek-oracle-size", 100, 151),
      ok: false,
      verdicts: [
        "Bounds NOT confirmed — failed: oracle index (1.51×) (need ≤1.5×)",
        "Bounds IKKE bekreftet — feilet: oracle-indeks (1.51×) (krever ≤1.5×)",
      ],
      samples: 50,
    },
    {
      name: "the first turn failing",
      setUp: (r: LabRig) => r.gateway.failures.push({ turn: 1, status: 500, body: { error: { message: "down" } } }),
      ok: false,
      verdicts: MISSING_VERDICTS,
      missing: true,
      failed: 'Turn 1 failed: HTTP 500: {"error":{"message":"down"}}',
      samples: 0,
    },
    {
      name: "a failure at turn 49 after good figures",
      setUp: (r: LabRig) => r.gateway.failures.push({ turn: 49, status: 503, body: "busy" }),
      ok: true,
      verdicts: [
        'Aborted at turn 49: HTTP 503: {"error":{"message":"HTTP 503: busy"}}',
        'Avbrutt på tur 49: HTTP 503: {"error":{"message":"HTTP 503: busy"}}',
      ],
      failed: 'Turn 49 failed: HTTP 503: {"error":{"message":"HTTP 503: busy"}}',
      samples: 48,
    },
    {
      name: "a failure at turn 20",
      setUp: (r: LabRig) => r.gateway.failures.push({ turn: 20, status: 429, body: { error: { message: "slow" } } }),
      ok: false,
      verdicts: [
        'Aborted at turn 20: HTTP 429: {"error":{"message":"slow"}}',
        'Avbrutt på tur 20: HTTP 429: {"error":{"message":"slow"}}',
      ],
      failed: 'Turn 20 failed: HTTP 429: {"error":{"message":"slow"}}',
      samples: 19,
    },
  ])("$name", async ({ setUp, ok, verdicts, lines, samples, missing, failed }) => {
    setUp?.(rig);
    const result = await (await startStoredRun(ID)).drive();
    expect(result.ok).toBe(ok);
    expect([result.verdict, result.verdictNb]).toEqual(verdicts);
    const log = outputLines(result);
    expect(log.slice(0, 7)).toEqual(HEAD);
    const after = log.slice(7 + samples);
    if (failed) expect(after[0]).toBe(failed);
    const ending = after.slice(failed ? 1 : 0);
    if (missing) {
      expect(ending).toEqual(MISSING);
      expect(result.metrics).toEqual([]);
    } else {
      expect(ending.slice(0, 2)).toEqual(["", "=== PLATEAU ANALYSIS ==="]);
      for (const line of lines ?? []) expect(ending).toContain(line);
      expect(result.metrics!.map((m) => m.name)).toEqual(METRICS);
      expect(result.metrics!.every((m) => m.unit === undefined)).toBe(true);
      expect(metricsOf(result).totalTurns).toBe(samples);
    }
    // the answered turns' points stay, whatever the ending
    expect(seriesOf(result)).toEqual(samples ? { oracle: samples, pinned: samples, memoryKb: samples } : {});
  });

  it("logs each turn as a right-aligned row and records the late averages and ratios", async () => {
    const result = await (await startStoredRun(ID)).drive();
    const log = outputLines(result);
    expect(log[7]).toBe("   1 |      3 |      1 |         46 |         22 |       0");
    expect(log[56]).toBe("  50 |     30 |      8 |        100 |        798 |      40");
    expect(result.chart!.slice(0, 3)).toEqual([
      { series: "oracle", x: 1, y: 3 },
      { series: "pinned", x: 1, y: 1 },
      { series: "memoryKb", x: 1, y: 46 },
    ]);
    const m = metricsOf(result);
    expect([m.lateOracleIndexSize, m.latePinnedFacts, m.lateMemoryKb]).toEqual([30, 8, 100]);
    expect(m.oracleGrowthRatio).toBeCloseTo(30 / 22.5, 12);
    expect(m.pinnedGrowthRatio).toBeCloseTo(8 / 7, 12);
    expect(m.memoryGrowthRatio).toBeCloseTo(100 / 85, 12);
  });

  it("resends the whole conversation every turn, system first, with the override's model and no extra header", async () => {
    await (await startStoredRun(ID)).drive();
    expectConversationResent(
      rig,
      SYSTEM,
      Array.from({ length: 50 }, (_, i) => userMessage(i + 1)),
    );
  });

  it.each([
    [
      1,
      "Turn 1: Hostname svc-1.lab.internal at 1.2.3.4:4001. Owner: team-2. Cost: $1234/month. Sprint goal: ship feature F-1. Deadline: 2026-01-02.",
    ],
    [
      5,
      "Turn 5: Hostname svc-5.lab.internal at 5.10.15.20:4005. Owner: team-6. Cost: $6170/month. Sprint goal: ship feature F-5. Deadline: 2026-05-06.",
    ],
    [10, "What facts do you remember about turn 1?"],
    [15, "What facts do you remember about turn 3?"],
    [
      27,
      "Turn 27: Hostname svc-27.lab.internal at 27.54.81.108:4027. Owner: team-7. Cost: $33318/month. Sprint goal: ship feature F-27. Deadline: 2026-03-28.",
    ],
    [
      28,
      "Turn 28: Hostname svc-28.lab.internal at 28.56.84.112:4028. Owner: team-1. Cost: $34552/month. Sprint goal: ship feature F-28. Deadline: 2026-04-01.",
    ],
    [50, "What facts do you remember about turn 38?"],
  ])("the user message of turn %i", (t, text) => {
    expect(userMessage(t)).toBe(text);
  });

  it.each([
    { name: "no telemetry", setUp: memory("none"), verdict: MISSING_VERDICTS[0] },
    { name: "plateaus", setUp: () => undefined, verdict: "Insufficient samples — only 47/50 turns completed" },
  ])("a cancel in the pause after turn 47 with $name: $verdict", async ({ setUp, verdict }) => {
    setUp(rig);
    const run = await startStoredRun(ID);
    await run.until(() => run.lines.some((l) => l.startsWith("  47 |")));
    run.cancel();
    const result = await run.result;
    expect(rig.gateway.turns).toBe(47);
    expect([result.ok, result.verdict]).toEqual([false, verdict]);
    expect(result.output).not.toMatch(/failed|ERROR/);
    if (verdict !== MISSING_VERDICTS[0]) {
      expect(result.verdictNb).toBe("For få samples — bare 47/50 turer fullført");
      expect(metricsOf(result).totalTurns).toBe(47);
    }
  });

  it("a cancel with turn 12 in flight is no failed turn: too few samples", async () => {
    rig.gateway.holds.push({ turn: 12 });
    const run = await startStoredRun(ID);
    await run.until(() => rig.gateway.heldCount === 1);
    run.cancel();
    const result = await run.result;
    rig.gateway.release();
    expect(result.output).not.toMatch(/failed|ERROR/);
    expect([result.ok, result.verdict]).toEqual([false, "Insufficient samples — only 11/50 turns completed"]);
  });
});
