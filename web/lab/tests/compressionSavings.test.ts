// The compression-savings test against the lab gateway, its pauses on fake timers: a compressing
// gateway passes; one that passes the prompt through, or reports no ratio, fails; failing turns
// end the loop and the completed ones are judged; a cancel mid-turn is no failed turn.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { GATEWAY_KEY, openSignedInLab, startLabRun, type LabRig } from "@/test/lab";
import type { LabTestDefinition } from "../labTestService";
import type { LabRunResult } from "../types";

let rig: LabRig;
beforeEach(async () => {
  rig = await openSignedInLab();
  // a round ratio for the tables (the fake's own is saved ÷ original of rounded counts)
  rig.gateway.headers["x-varn-compression-ratio"] = "0.6";
});
afterEach(async () => {
  await rig.close();
});

const definition = { id: "compression-savings", runner: "in-app" } as LabTestDefinition;
const HEAD = [
  "Endpoint: https://api.orvek.example",
  "Model:    m-test",
  "Turns:    10",
  "",
  "Turn | Original | Compressed | Saved   | Ratio  | Recalls | Latency",
  "-----|----------|------------|---------|--------|---------|--------",
];

async function run(setUp: (r: LabRig) => void = () => undefined, controller = new AbortController()) {
  setUp(rig);
  const { useSettingsStore } = await import("@/store/settingsStore");
  useSettingsStore.setState({ varnApiKey: GATEWAY_KEY });
  const { runInAppTest } = await import("../runner");
  const p = runInAppTest(definition, { signal: controller.signal, modelOverride: "m-test" });
  let done = false;
  void p.finally(() => (done = true));
  return {
    p,
    drive: async (): Promise<LabRunResult> => {
      while (!done) await vi.advanceTimersByTimeAsync(400);
      return p;
    },
  };
}

const lines = (r: LabRunResult) => r.output.split("\n");

describe("compression savings", () => {
  it.each([
    {
      name: "a compressing gateway",
      ok: true,
      verdicts: [
        "OK — late-turn compression averaged 60.0% across 10 turns",
        "OK — sen-tur kompresjon snitt 60.0% over 10 turer",
      ],
      late: "Late-turn average:  60.0% (turns 6–10)",
      turns: 10,
    },
    {
      name: "a gateway passing the prompt through",
      setUp: (r: LabRig) => {
        r.gateway.compression = 1;
        delete r.gateway.headers["x-varn-compression-ratio"];
      },
      ok: false,
      verdicts: [
        "Below threshold — late-turn compression 0.0% (need ≥30%)",
        "Under terskel — sen-tur kompresjon 0.0% (krever ≥30%)",
      ],
      late: "Late-turn average:  0.0% (turns 6–10)",
      turns: 10,
    },
    {
      name: "no ratio header while the token columns show savings",
      setUp: (r: LabRig) => {
        r.gateway.spelling.ratio = "absent";
        delete r.gateway.headers["x-varn-compression-ratio"];
      },
      ok: false,
      verdicts: [
        "Below threshold — late-turn compression 0.0% (need ≥30%)",
        "Under terskel — sen-tur kompresjon 0.0% (krever ≥30%)",
      ],
      late: "Late-turn average:  0.0% (turns 6–10)",
      turns: 10,
      savedTokens: true,
    },
    {
      name: "an error at turn 1",
      setUp: (r: LabRig) => r.gateway.failures.push({ turn: 1, status: 500, body: { error: { message: "down" } } }),
      ok: false,
      verdicts: [
        "Below threshold — late-turn compression 0.0% (need ≥30%)",
        "Under terskel — sen-tur kompresjon 0.0% (krever ≥30%)",
      ],
      late: "Late-turn average:  0.0% (turns 1–0)",
      error: '   1 | ERROR: HTTP 500: {"error":{"message":"down"}}',
      turns: 0,
    },
    {
      name: "an error after seven good turns",
      setUp: (r: LabRig) => r.gateway.failures.push({ turn: 8, status: 503, body: "busy" }),
      ok: true,
      verdicts: [
        "OK — late-turn compression averaged 60.0% across 7 turns",
        "OK — sen-tur kompresjon snitt 60.0% over 7 turer",
      ],
      late: "Late-turn average:  60.0% (turns 3–7)",
      error: '   8 | ERROR: HTTP 503: {"error":{"message":"HTTP 503: busy"}}',
      turns: 7,
    },
    {
      name: "exactly five turns at exactly the threshold",
      setUp: (r: LabRig) => {
        r.gateway.headers["x-varn-compression-ratio"] = "0.3";
        r.gateway.failures.push({ turn: 6, status: 500 });
      },
      ok: true,
      verdicts: [
        "OK — late-turn compression averaged 30.0% across 5 turns",
        "OK — sen-tur kompresjon snitt 30.0% over 5 turer",
      ],
      late: "Late-turn average:  30.0% (turns 1–5)",
      turns: 5,
    },
    {
      name: "four turns with high ratios",
      setUp: (r: LabRig) => r.gateway.failures.push({ turn: 5, status: 500 }),
      ok: false,
      verdicts: [
        "Below threshold — late-turn compression 60.0% (need ≥30%)",
        "Under terskel — sen-tur kompresjon 60.0% (krever ≥30%)",
      ],
      late: "Late-turn average:  60.0% (turns 1–4)",
      turns: 4,
    },
  ])("$name", async ({ setUp, ok, verdicts, late, error, turns, savedTokens }) => {
    const result = await (await run(setUp)).drive();
    expect(result.ok).toBe(ok);
    expect([result.verdict, result.verdictNb]).toEqual(verdicts);
    const log = lines(result);
    expect(log.slice(0, 6)).toEqual(HEAD);
    expect(log).toContain(late);
    if (error) expect(log).toContain(error);
    const metric = Object.fromEntries(result.metrics!.map((m) => [m.name, m]));
    expect(result.metrics!.map((m) => [m.name, m.unit])).toEqual([
      ["totalOriginalTokens", "tokens"],
      ["totalCompressedTokens", "tokens"],
      ["totalSavedTokens", "tokens"],
      ["avgCompressionRatio", undefined],
      ["lateCompressionRatio", undefined],
      ["turnsCompleted", undefined],
    ]);
    expect(metric.turnsCompleted.value).toBe(turns);
    if (savedTokens) expect(metric.totalSavedTokens.value).toBeGreaterThan(0);
    expect(result.chart!.filter((p) => p.series === "original")).toHaveLength(turns);
    expect(result.chart!.filter((p) => p.series === "compressed")).toHaveLength(turns);
  });

  it("resends the whole conversation every turn, system first, with the override's model and no extra header", async () => {
    const result = await (await run()).drive();
    expect(result.ok).toBe(true);
    const posts = rig.gateway.log.filter((e) => e.path === "/v1/chat/completions");
    expect(posts).toHaveLength(10);
    posts.forEach((e, i) => {
      const body = e.json as { model: string; messages: { role: string; content: string }[] };
      expect(body.model).toBe("m-test");
      expect(body.messages).toHaveLength(2 * i + 2);
      expect(body.messages[0]).toEqual({
        role: "system",
        content: "You are a senior software engineering consultant. Answer concisely.",
      });
      expect(body.messages.filter((m) => m.role === "user").map((m) => m.content)).toHaveLength(i + 1);
      expect(Object.keys(e.headers).filter((h) => h.startsWith("x-varn-") && h !== "x-varn-key")).toEqual([]);
    });
    // the table row: right-aligned columns, the latency unpadded
    const first = rig.gateway.log[0];
    const original = Math.ceil(
      (first.json as { messages: { content: string }[] }).messages.map((m) => m.content).join("").length / 4,
    );
    const compressed = Math.round(original * 0.4);
    expect(lines(result)[6]).toBe(
      `   1 | ${String(original).padStart(8)} | ${String(compressed).padStart(10)} | ${String(original - compressed).padStart(7)} |  60.0% |       0 | 0ms`,
    );
  });

  it("a late average of exactly 30% whose binary mean lands a hair below passes", async () => {
    // (0.1 + 0.1 + 0.7 + 0.4 + 0.2) / 5 is 0.29999999999999993 in binary
    const ratios = [0.6, 0.6, 0.6, 0.6, 0.6, 0.1, 0.1, 0.7, 0.4, 0.2];
    const result = await (
      await startLabRun(rig, "compression-savings", {
        answer: (turn, h) => (h["x-varn-compression-ratio"] = String(ratios[turn - 1])),
      })
    ).drive();
    expect(result).toMatchObject({ ok: true, verdict: "OK — late-turn compression averaged 30.0% across 10 turns" });
    expect(result.metrics!.find((m) => m.name === "lateCompressionRatio")!.value).toBeLessThan(0.3);
  });

  it("a turn that outlasts 120 s is a failed turn: its ERROR line, the completed turns judged", async () => {
    const { p } = await run((r) => r.gateway.holds.push({ turn: 6 }));
    for (let i = 0; i < 40 && rig.gateway.heldCount === 0; i++) await vi.advanceTimersByTimeAsync(400);
    expect(rig.gateway.heldCount).toBe(1);
    await vi.advanceTimersByTimeAsync(120_000);
    const result = await p;
    rig.gateway.release();
    expect(lines(result)).toContain("   6 | ERROR: Timed out after 120000 ms");
    expect(result).toMatchObject({ ok: true, verdict: "OK — late-turn compression averaged 60.0% across 5 turns" });
  });

  it("a cancel with a turn in flight is no failed turn: the completed turns are judged", async () => {
    const controller = new AbortController();
    const { p } = await run((r) => r.gateway.holds.push({ turn: 3 }), controller);
    for (let i = 0; i < 20 && rig.gateway.heldCount === 0; i++) await vi.advanceTimersByTimeAsync(400);
    expect(rig.gateway.heldCount).toBe(1);
    controller.abort();
    const result = await p;
    rig.gateway.release();
    expect(result.output).not.toContain("ERROR");
    expect(lines(result)).toContain("Late-turn average:  60.0% (turns 1–2)");
    expect(result.metrics!.find((m) => m.name === "turnsCompleted")?.value).toBe(2);
    expect(result.verdict).toBe("Below threshold — late-turn compression 60.0% (need ≥30%)");
  });
});
