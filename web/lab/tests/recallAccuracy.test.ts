// The recall-accuracy test against the lab gateway, its pauses on fake timers: a gateway that
// remembers passes; one that forgets beyond a window fails at 5 of 8 and passes at 6; replies are
// scored by any expected word, case ignored; a cancel while planting or during the filler ends as
// "Cancelled", one during the questions keeps its partial score and never passes; a failed turn
// ends through the runner's error path.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { openSignedInLab, type LabRig } from "@/test/lab";
import { expectConversationResent, metricsOf, outputLines, startStoredRun } from "@/test/labRun";
import { FACTS, FILLER, SYSTEM } from "./recallAccuracy";

const ID = "recall-accuracy";
let rig: LabRig;
beforeEach(async () => {
  rig = await openSignedInLab();
});
afterEach(async () => {
  await rig.close();
});

/** The turn of question n: after the eight facts and the six filler turns. */
const question = (n: number) => 14 + n;
const forgetting = (window: number) => (r: LabRig) => {
  r.gateway.recall.window = window;
};
const replying =
  (replies: Record<number, string>, base: (r: LabRig) => void = () => undefined) =>
  (r: LabRig) => {
    base(r);
    for (const [turn, content] of Object.entries(replies)) r.gateway.replies.push({ turn: Number(turn), content });
  };
/** Each question's mark in the log, in order. */
const marks = (log: string[]) =>
  log
    .filter((l) => /^ {2}[✓✗] Q\d: /.test(l))
    .map((l) => l[2])
    .join("");

const ok = (correct: number, pct: string) => [
  `OK — ${correct}/8 facts recalled (${pct})`,
  `OK — ${correct}/8 fakta gjenkalt (${pct})`,
];
const below = (correct: number) => [
  `Below threshold — ${correct}/8 facts recalled (need ≥75%)`,
  `Under terskel — ${correct}/8 fakta gjenkalt (krever ≥75%)`,
];

describe("recall accuracy", () => {
  it.each([
    {
      name: "a gateway that remembers",
      pass: true,
      verdicts: ok(8, "100.0%"),
      marks: "✓✓✓✓✓✓✓✓",
      score: "8/8 (100.0%)",
    },
    {
      name: "forgetting beyond a window: 6 of 8",
      setUp: forgetting(7),
      pass: true,
      verdicts: ok(6, "75.0%"),
      marks: "✗✓✗✓✓✓✓✓",
      score: "6/8 (75.0%)",
    },
    {
      name: "forgetting beyond a narrower window: 5 of 8",
      setUp: forgetting(6),
      pass: false,
      verdicts: below(5),
      marks: "✗✓✗✗✓✓✓✓",
      score: "5/8 (62.5%)",
    },
    {
      name: "a gateway with no memory",
      setUp: (r: LabRig) => (r.gateway.recall.keyedBy = "none"),
      pass: false,
      verdicts: below(0),
      marks: "✗✗✗✗✗✗✗✗",
      score: "0/8 (0.0%)",
    },
    {
      name: "Postgres alone, without the port, in another case",
      setUp: replying({ [question(3)]: "We run POSTGRES in prod." }, forgetting(6)),
      pass: true,
      verdicts: ok(6, "75.0%"),
      marks: "✗✓✓✗✓✓✓✓",
      score: "6/8 (75.0%)",
    },
    {
      name: "a stray 8 anywhere counts for the latency target",
      setUp: replying({ [question(7)]: "No idea; ask in ticket 1848." }, (r) => (r.gateway.recall.keyedBy = "none")),
      pass: false,
      verdicts: below(1),
      marks: "✗✗✗✗✗✗✓✗",
      score: "1/8 (12.5%)",
    },
    {
      name: "the spend as $34.7k does not count",
      setUp: replying({ [question(4)]: "About $34.7k a month." }),
      pass: true,
      verdicts: ok(7, "87.5%"),
      marks: "✓✓✓✗✓✓✓✓",
      score: "7/8 (87.5%)",
    },
  ])("$name", async ({ setUp, pass, verdicts, marks: shown, score }) => {
    setUp?.(rig);
    const result = await (await startStoredRun(ID)).drive();
    expect(result.ok).toBe(pass);
    expect([result.verdict, result.verdictNb]).toEqual(verdicts);
    const log = outputLines(result);
    expect(marks(log)).toBe(shown);
    expect(log.slice(-3)).toEqual([
      "",
      `Recalled correctly: ${score}`,
      expect.stringMatching(/^Average X-Varn-Recall-Count during recall phase: \d+\.\d$/),
    ]);
    const correct = [...shown].filter((m) => m === "✓").length;
    expect(result.metrics!.map((m) => [m.name, m.unit])).toEqual([
      ["factsPlanted", undefined],
      ["factsRecalled", undefined],
      ["accuracy", undefined],
      ["avgRecallCountDuringQuestions", undefined],
    ]);
    expect(metricsOf(result)).toMatchObject({ factsPlanted: 8, factsRecalled: correct, accuracy: correct / 8 });
    expect(result.chart).toEqual([...shown].map((m, i) => ({ series: "recall", x: i + 1, y: m === "✓" ? 1 : 0 })));
  });

  it("logs the three phases: heading, each planted fact and filler turn, each question in three lines", async () => {
    rig.gateway.replies.push({ turn: question(1), content: "Eirik " + "x".repeat(200) });
    const result = await (await startStoredRun(ID)).drive();
    const log = outputLines(result);
    expect(log.slice(0, 6)).toEqual([
      "Endpoint: https://api.orvek.example",
      "Model:    m-test",
      "Facts:    8, filler turns: 6",
      "",
      "--- Phase 1: planting facts ---",
      "  1/8 planted (0ms)",
    ]);
    expect(log.slice(12, 17)).toEqual([
      "  8/8 planted (0ms)",
      "",
      "--- Phase 2: filler turns ---",
      expect.stringMatching(/^ {2}1\/6 filler \(0ms, recall=\d+\)$/),
      expect.anything(),
    ]);
    expect(log.slice(21, 28)).toEqual([
      "",
      "--- Phase 3: recall ---",
      '  ✓ Q1: "What is my name and what city am I based in?..." → expected one of [eirik|stavanger]',
      "         reply: Eirik " + "x".repeat(134),
      "         recall_count=1, latency=0ms",
      '  ✓ Q2: "What is the codename of the project I told you abo..." → expected one of [meridian]',
      "         reply: From memory: Our project codename is Meridian, started October 14 2025. (Just acknowledge in one sentence.)",
    ]);
    const m = metricsOf(result);
    const recalls = log.filter((l) => l.startsWith("         recall_count=")).map((l) => Number(/=(\d+),/.exec(l)![1]));
    expect(m.avgRecallCountDuringQuestions).toBe(recalls.reduce((a, b) => a + b, 0) / 8);
  });

  it("resends the whole conversation every turn, system first, with the override's model and no extra header", async () => {
    await (await startStoredRun(ID)).drive();
    expectConversationResent(rig, SYSTEM, [
      ...FACTS.map((f) => `${f.plant} (Just acknowledge in one sentence.)`),
      ...FILLER,
      ...FACTS.map((f) => f.question),
    ]);
  });

  it.each([
    { name: "in the pause after the third fact", after: "  3/8 planted (0ms)", turns: 3 },
    { name: "in the pause after the second filler turn", after: "  2/6 filler", turns: 10 },
  ])("a cancel $name: Cancelled, no metric, no chart point", async ({ after, turns }) => {
    const run = await startStoredRun(ID);
    await run.until(() => run.lines.some((l) => l.startsWith(after)));
    run.cancel();
    const result = await run.result;
    expect(rig.gateway.turns).toBe(turns);
    expect(result).toMatchObject({ ok: false, verdict: "Cancelled", metrics: [], chart: [] });
    expect(result.verdictNb).toBeUndefined();
    expect(result.output).not.toMatch(/ERROR|Recalled/);
  });

  it.each([
    { name: "filler turn 4 in flight", hold: 12 },
    { name: "fact 1 in flight", hold: 1 },
  ])("a cancel with $name: Cancelled, no failed turn", async ({ hold }) => {
    rig.gateway.holds.push({ turn: hold });
    const run = await startStoredRun(ID);
    await run.until(() => rig.gateway.heldCount === 1);
    run.cancel();
    const result = await run.result;
    rig.gateway.release();
    expect(result).toMatchObject({ ok: false, verdict: "Cancelled", metrics: [], chart: [] });
    expect(result.output).not.toContain("ERROR");
  });

  it.each([
    {
      name: "in the pause after the third question, two of three matching",
      setUp: replying({ [question(2)]: "I forget." }),
      after: "  ✓ Q3: ",
      score: "2/8 (66.7%)",
      correct: 2,
      accuracy: 2 / 3,
    },
    {
      name: "in the pause after one matching question",
      after: "  ✓ Q1: ",
      score: "1/8 (100.0%)",
      correct: 1,
      accuracy: 1,
    },
    {
      name: "with the second question in flight, after one matching",
      setUp: (r: LabRig) => r.gateway.holds.push({ turn: question(2) }),
      score: "1/8 (100.0%)",
      correct: 1,
      accuracy: 1,
    },
  ])(
    "a cancel during the questions $name: the partial score, never a pass",
    async ({ setUp, after, score, correct, accuracy }) => {
      setUp?.(rig);
      const run = await startStoredRun(ID);
      await run.until(() => (after ? run.lines.some((l) => l.startsWith(after)) : rig.gateway.heldCount === 1));
      run.cancel();
      const result = await run.result;
      rig.gateway.release();
      expect(result.ok).toBe(false);
      expect([result.verdict, result.verdictNb]).toEqual(below(correct));
      expect(outputLines(result)).toContain(`Recalled correctly: ${score}`);
      expect(metricsOf(result)).toMatchObject({ factsRecalled: correct, accuracy });
      expect(result.output).not.toContain("ERROR");
    },
  );

  it("a failed question ends through the runner's error path with the lines and points so far, no metric", async () => {
    rig.gateway.failures.push({ turn: question(2), status: 500, body: { error: { message: "down" } } });
    const result = await (await startStoredRun(ID)).drive();
    const message = 'HTTP 500: {"error":{"message":"down"}}';
    expect([result.ok, result.verdict, result.verdictNb]).toEqual([false, message, undefined]);
    expect(outputLines(result).slice(-5)).toEqual([
      '  ✓ Q1: "What is my name and what city am I based in?..." → expected one of [eirik|stavanger]',
      expect.stringMatching(/^ {9}reply: /),
      expect.stringMatching(/^ {9}recall_count=/),
      "",
      "ERROR: " + message,
    ]);
    expect(result.metrics).toEqual([]);
    expect(result.chart).toEqual([{ series: "recall", x: 1, y: 1 }]);
  });
});
