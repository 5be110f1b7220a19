// The A/B cost-savings test against the lab gateway, its pauses on fake timers: a gateway that
// honours the bypass at a higher charge passes; one that ignores it, or bills the bypass cheaper,
// or charges the same, fails with its own verdict; the bypass flag is read per turn; a cancel in
// either run or between them ends with "Cancelled" and no comparison.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { driveUntil, openSignedInLab, startLabRun, type LabRig } from "@/test/lab";

let rig: LabRig;
beforeEach(async () => {
  rig = await openSignedInLab();
});
afterEach(async () => {
  await rig.close();
});

const ID = "ab-cost-savings";
const CHARGE = "x-varn-customer-charge-usd";
type Headers = Record<string, string>;
const lines = (output: string) => output.split("\n");
const chargeOf = (h: Headers) => Number(h[CHARGE] ?? 0);

const HEAD = [
  "=== A/B cost-savings comparison ===",
  "Endpoint: https://api.orvek.example",
  "Model:    m-test",
  "Turns:    8  (sent twice — once with ORVEK, once with bypass)",
  "",
  "--- Run A: ORVEK active ---",
  "Turn |  Customer charge | Original | Compressed | Latency",
  "-----|------------------|----------|------------|--------",
];
const NOT_SAVED = (d: string) => [
  `ORVEK did NOT save money — bypass cost $${d} less. Investigate.`,
  `ORVEK sparte IKKE penger — bypass var $${d} billigere. Undersøk.`,
];

// charges per chat turn (1-8 run A, 9-16 run B), the rest of the turn's figures as the gateway sent them
const charges = (list: number[]) => (turn: number, h: Headers) => {
  h[CHARGE] = String(list[turn - 1] ?? 0);
};

describe("A/B cost savings", () => {
  it.each([
    { name: "a gateway that honours the bypass at a higher charge", ok: true },
    {
      name: "a gateway that bills the bypass cheaper",
      setUp: (r: LabRig) => (r.gateway.bypass = "cheaper"),
      ok: false,
      saved: "negative" as const,
    },
    {
      name: "equal totals summed in another order",
      answer: charges([0.3, 0.2, 0.1, 0, 0, 0, 0, 0, 0.1, 0.2, 0.3]),
      ok: false,
      verdicts: NOT_SAVED("0.00000000"),
      savedLine: "SAVED with ORVEK: $0.00000000 (0.0% of bypass charge)",
    },
    {
      name: "no charge header at all",
      setUp: (r: LabRig) => (r.gateway.spelling.charge = "absent"),
      ok: false,
      verdicts: NOT_SAVED("0.00000000"),
      savedLine: "SAVED with ORVEK: $0.00000000 (0.0% of bypass charge)",
      percent: 0,
    },
    {
      name: "the bypass flag on one run-B turn only",
      answer: (turn: number, h: Headers) => {
        if (turn !== 11) delete h["x-varn-bypassed"];
      },
      ok: true,
      marked: [3],
    },
    {
      name: 'the flag as "TRUE", and one in run A',
      answer: (turn: number, h: Headers) => {
        if (turn > 8) h["x-varn-bypassed"] = "TRUE";
        if (turn === 2) h["x-varn-bypassed"] = "true";
      },
      ok: true,
    },
    {
      name: "a charge of 0.000123456789 a turn against a dearer bypass",
      answer: charges([...Array(8).fill(0.000123456789), ...Array(8).fill(0.001)]),
      ok: true,
      verdicts: [
        "ORVEK saved $0.00701235 (87.7%) on this 8-turn run",
        "ORVEK sparte $0.00701235 (87.7%) på denne 8-turs-kjøringen",
      ],
      rowCharge: "   $0.00012346",
      totalLine: "Total customer charge:      $   0.00098765    $   0.00800000",
    },
  ])("$name", async ({ setUp, answer, ok, verdicts, saved, savedLine, percent, marked, rowCharge, totalLine }) => {
    setUp?.(rig);
    const run = await startLabRun(rig, ID, { answer });
    const result = await run.drive();
    expect(result.ok).toBe(ok);
    const log = lines(result.output);
    expect(log.slice(0, 8)).toEqual(HEAD);

    const a = run.answers.filter((x) => x.turn <= 8);
    const b = run.answers.filter((x) => x.turn > 8);
    expect([a.length, b.length]).toEqual([8, 8]);
    const sum = (xs: typeof a) => xs.reduce((s, x) => s + chargeOf(x.headers), 0);
    const [totalA, totalB] = [sum(a), sum(b)];
    const savedUsd = totalB - totalA;

    // each turn's line, right-aligned, the bypass mark only on run B's flagged turns
    const rows = log.filter((l) => /^ {3}\d \| /.test(l));
    expect(rows).toHaveLength(16);
    rows.forEach((row, i) => {
      const h = run.answers[i].headers;
      const base = [
        String((i % 8) + 1).padStart(4),
        ("$" + chargeOf(h).toFixed(8)).padStart(14),
        String(h["x-varn-original-tokens"]).padStart(8),
        String(h["x-varn-compressed-tokens"]).padStart(10),
        "0ms",
      ].join(" | ");
      const mark = i >= 8 && (h["x-varn-bypassed"] ?? "").toLowerCase() === "true";
      expect(row).toBe(mark ? base + " (bypassed)" : base);
    });
    if (marked)
      expect(
        rows
          .slice(8)
          .map((r, i) => (r.endsWith(" (bypassed)") ? i + 1 : 0))
          .filter(Boolean),
      ).toEqual(marked);
    if (rowCharge) expect(rows[0].split(" | ")[1]).toBe(rowCharge);
    expect(rows.slice(0, 8).some((r) => r.endsWith("(bypassed)"))).toBe(false);

    // the comparison block
    const at = log.indexOf("=== A/B COMPARISON ===");
    expect(log[at + 1]).toBe("                            With ORVEK (A)    Without ORVEK (B)");
    const tokens = (xs: typeof a, h: string) => xs.reduce((s, x) => s + Number(x.headers[h]), 0);
    expect(log.slice(at + 2, at + 6)).toEqual([
      `Total customer charge:      $${totalA.toFixed(8).padStart(13)}    $${totalB.toFixed(8).padStart(13)}`,
      `Total original tokens:       ${String(tokens(a, "x-varn-original-tokens")).padStart(13)}     ${String(tokens(b, "x-varn-original-tokens")).padStart(13)}`,
      `Total compressed tokens:     ${String(tokens(a, "x-varn-compressed-tokens")).padStart(13)}     ${String(tokens(b, "x-varn-compressed-tokens")).padStart(13)}`,
      `Total latency:                         0ms               0ms`,
    ]);
    if (totalLine) expect(log[at + 2]).toBe(totalLine);
    expect(log[at + 6]).toBe("");
    if (savedLine) expect(log[at + 7]).toBe(savedLine);
    if (saved === "negative")
      expect(log[at + 7]).toMatch(
        new RegExp(
          `^SAVED with ORVEK: \\$${savedUsd.toFixed(8).replace(".", "\\.")} \\(-\\d+\\.\\d% of bypass charge\\)$`,
        ),
      );

    const metrics = result.metrics!;
    expect(metrics.map((m) => [m.name, m.unit])).toEqual([
      ["totalChargeWithOrvekUsd", "USD"],
      ["totalChargeBypassedUsd", "USD"],
      ["measuredSavingsUsd", "USD"],
      ["measuredSavingsPercent", undefined],
      ["totalLatencyDeltaMs", "ms"],
    ]);
    expect(metrics[0].value).toBeCloseTo(totalA, 12);
    expect(metrics[1].value).toBeCloseTo(totalB, 12);
    expect(metrics[2].value).toBeCloseTo(savedUsd, 12);
    if (percent !== undefined) expect(metrics[3].value).toBe(percent);
    else expect(metrics[3].value).toBeCloseTo(savedUsd / totalB, 12);

    if (verdicts) expect([result.verdict, result.verdictNb]).toEqual(verdicts);
    else if (ok) {
      expect(savedUsd).toBeGreaterThan(0);
      expect(result.verdict).toBe(
        `ORVEK saved $${savedUsd.toFixed(8)} (${((savedUsd / totalB) * 100).toFixed(1)}%) on this 8-turn run`,
      );
      expect(result.verdictNb).toMatch(/^ORVEK sparte \$\d\.\d{8} \(\d+\.\d%\) på denne 8-turs-kjøringen$/);
    } else expect([result.verdict, result.verdictNb]).toEqual(NOT_SAVED((-savedUsd).toFixed(8)));

    // the chart: run A's and run B's charge per turn, interleaved
    expect(result.chart).toEqual(
      [1, 2, 3, 4, 5, 6, 7, 8].flatMap((n) => [
        { series: "withOrvek", x: n, y: chargeOf(a[n - 1].headers) },
        { series: "bypassed", x: n, y: chargeOf(b[n - 1].headers) },
      ]),
    );
  });

  it("a gateway that ignores the bypass header: the not-honoured ending, no comparison, metric or chart", async () => {
    rig.gateway.bypass = "ignored";
    const result = await (await startLabRun(rig, ID)).drive();
    expect(result).toMatchObject({
      ok: false,
      verdict: "KQ3 build does not honour X-Varn-Bypass yet — needs KQ3 bypass deploy",
      verdictNb: "KQ3-bygget respekterer ikke X-Varn-Bypass ennå — trenger KQ3 bypass-deploy",
      metrics: [],
      chart: [],
    });
    expect(lines(result.output).slice(-4)).toEqual([
      "",
      "KQ3 did not return X-Varn-Bypassed: true on Run B. The bypass header was",
      "likely ignored. This test needs the KQ3 build that honours X-Varn-Bypass",
      "(KQ3 bypass). Run A and Run B charges will look identical.",
    ]);
    expect(result.output).not.toContain("(bypassed)");
  });

  it("sends each run from the system message, the whole conversation each turn, the bypass header only on run B", async () => {
    const result = await (await startLabRun(rig, ID)).drive();
    expect(result.ok).toBe(true);
    const posts = rig.gateway.log.filter((e) => e.method === "POST" && e.path === "/v1/chat/completions");
    expect(posts).toHaveLength(16);
    posts.forEach((e, i) => {
      const body = e.json as { model: string; messages: { role: string; content: string }[] };
      const k = i % 8;
      expect(body.model).toBe("m-test");
      expect(body.messages).toHaveLength(2 * k + 2);
      expect(body.messages[0]).toEqual({
        role: "system",
        content: "You are a senior infrastructure consultant. Answer concisely and use earlier facts when relevant.",
      });
      expect(body.messages.map((m) => m.role)).toEqual([
        "system",
        ...Array.from({ length: k }, () => ["user", "assistant"]).flat(),
        "user",
      ]);
      const extra = Object.keys(e.headers).filter((h) => h.startsWith("x-varn-") && h !== "x-varn-key");
      expect(extra).toEqual(i < 8 ? [] : ["x-varn-bypass"]);
      if (i >= 8) expect(e.headers["x-varn-bypass"]).toBe("true");
    });
    expect((posts[7].json as { messages: { content: string }[] }).messages.at(-1)!.content).toBe(
      "Summarise the project facts you remember in five short bullets.",
    );
  });

  it("a failed turn in run B ends through the error path: no comparison, no metric", async () => {
    rig.gateway.failures.push({ turn: 12, status: 500, body: { error: { message: "down" } } });
    const result = await (await startLabRun(rig, ID)).drive();
    expect(result).toMatchObject({
      ok: false,
      verdict: 'HTTP 500: {"error":{"message":"down"}}',
      metrics: [],
      chart: [],
    });
    expect(result.output).not.toContain("A/B COMPARISON");
    expect(lines(result.output).filter((l) => /^ {3}\d \| /.test(l))).toHaveLength(11);
  });

  // where the cancel falls → the chat requests sent and whether run B's head was logged
  it.each([
    { name: "in run A, a turn in flight", hold: 3, posts: 3, runB: false, rows: 2 },
    { name: "in the pause between the runs", pauseAfter: 8, posts: 8, runB: true, rows: 8 },
    { name: "in run B's last turn, in flight", hold: 16, posts: 16, runB: true, rows: 15 },
  ])("a cancel $name: Cancelled, no comparison", async ({ hold, pauseAfter, posts, runB, rows }) => {
    const controller = new AbortController();
    if (hold) rig.gateway.holds.push({ turn: hold });
    const run = await startLabRun(rig, ID, { signal: controller.signal });
    if (hold) {
      await driveUntil(() => rig.gateway.heldCount > 0);
      expect(rig.gateway.heldCount).toBe(1);
    } else {
      await driveUntil(() => run.answers.length >= pauseAfter!, 100);
      // past the last turn's 700 ms, inside the 1,500 ms between the runs
      await vi.advanceTimersByTimeAsync(1000);
    }
    controller.abort();
    const result = await run.drive();
    rig.gateway.release();
    expect(result).toMatchObject({ ok: false, verdict: "Cancelled", metrics: [], chart: [] });
    expect(result.output).not.toContain("ERROR");
    expect(result.output).not.toContain("A/B COMPARISON");
    expect(result.output.includes("--- Run B: ORVEK bypassed (X-Varn-Bypass: true) ---")).toBe(runB);
    expect(lines(result.output).filter((l) => /^ {3}\d \| /.test(l))).toHaveLength(rows);
    expect(rig.gateway.log.filter((e) => e.method === "POST")).toHaveLength(posts);
  });
});
