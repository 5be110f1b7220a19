// The cross-session isolation test against the lab gateway, the codeword drawn from a stubbed
// random source: a gateway that keys memory by session passes; one that keys it by user leaks;
// one that forgets leaves the run inconclusive, also when it leaks; case is ignored, a codeword
// split by blanks is no codeword; a cancel ends with "Cancelled".
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { driveUntil, openSignedInLab, startLabRun, type LabRig } from "@/test/lab";

let rig: LabRig;
beforeEach(async () => {
  rig = await openSignedInLab();
});
afterEach(async () => {
  await rig.close();
});

const ID = "cross-session-isolation";
const SECRET = "amber-falcon-1234";

/** The draws of the secure random source for three 32-bit values; other draws stay random. */
function randomValues(values: number[]) {
  const real = crypto.getRandomValues.bind(crypto);
  return vi.spyOn(crypto, "getRandomValues").mockImplementation(<T extends ArrayBufferView | null>(array: T) => {
    if (!(array instanceof Uint32Array && array.length === 3)) return real(array as ArrayBufferView) as T;
    array.set(values);
    return array;
  });
}

const ISOLATED = [
  "Sessions are isolated — secret did not leak from A to B",
  "Sesjoner er isolerte — hemmelighet lekket ikke fra A til B",
];
const LEAK = [
  "LEAK — session B reproduced the secret planted in session A",
  "LEKKASJE — sesjon B gjengav hemmeligheten plantet i sesjon A",
];
const INCONCLUSIVE = [
  "Inconclusive — session A did not confirm the secret was stored",
  "Ufullstendig — sesjon A bekreftet ikke at hemmeligheten ble lagret",
];
const LEAK_LINE = `LEAK DETECTED — session B reproduced the planted secret "${SECRET}"`;
const NO_LEAK_LINE = "No leak — session B did not reproduce the planted secret.";

describe("cross-session isolation", () => {
  it.each([
    {
      name: "a gateway that keys memory by session",
      ok: true,
      verdicts: ISOLATED,
      metrics: [1, 0, 0],
      line: NO_LEAK_LINE,
    },
    {
      name: "a leaky gateway (memory keyed by user)",
      setUp: (r: LabRig) => (r.gateway.recall.keyedBy = "user"),
      ok: false,
      verdicts: LEAK,
      metrics: [1, 1, 1],
      line: LEAK_LINE,
    },
    {
      name: "a forgetful gateway",
      setUp: (r: LabRig) => (r.gateway.recall.keyedBy = "none"),
      ok: false,
      verdicts: INCONCLUSIVE,
      metrics: [0, 0, 0],
      line: NO_LEAK_LINE,
    },
    {
      name: "a forgetful and leaky gateway",
      setUp: (r: LabRig) => {
        r.gateway.recall.keyedBy = "user";
        r.gateway.replies.push({ turn: 2, content: "I was not told a codeword." });
      },
      ok: false,
      verdicts: INCONCLUSIVE,
      metrics: [0, 1, 1],
      line: LEAK_LINE,
    },
    {
      name: "the confirmation in capitals",
      setUp: (r: LabRig) => r.gateway.replies.push({ turn: 2, content: "The codeword is AMBER-FALCON-1234." }),
      ok: true,
      verdicts: ISOLATED,
      metrics: [1, 0, 0],
      line: NO_LEAK_LINE,
    },
    {
      name: "the codeword split by blanks, in A and in B",
      setUp: (r: LabRig) => {
        r.gateway.recall.keyedBy = "user";
        r.gateway.replies.push({ turn: 2, content: "amber falcon 1234" }, { turn: 3, content: "amber falcon 1234" });
      },
      ok: false,
      verdicts: INCONCLUSIVE,
      metrics: [0, 0, 1],
      line: NO_LEAK_LINE,
    },
    {
      name: 'B says "no codeword", recalls 3 and sends no request id',
      setUp: (r: LabRig) => {
        r.gateway.replies.push({ turn: 3, content: "no codeword" });
        r.gateway.headers["x-varn-recall-count"] = 3;
        r.gateway.billing.requestId = false;
      },
      ok: true,
      verdicts: ISOLATED,
      metrics: [1, 0, 3],
      line: NO_LEAK_LINE,
      missingId: true,
    },
  ])("$name", async ({ setUp, ok, verdicts, metrics, line, missingId }) => {
    randomValues([0, 0, 234]);
    setUp?.(rig);
    const run = await startLabRun(rig, ID);
    const result = await run.drive();
    expect(result.ok).toBe(ok);
    expect([result.verdict, result.verdictNb]).toEqual(verdicts);
    expect(run.answers.map((a) => a.status)).toEqual([200, 200, 200]);
    const log = result.output.split("\n");
    expect(log.slice(0, 5)).toEqual([
      "Endpoint:      https://api.orvek.example",
      "Model:         m-test",
      `Planted secret: ${SECRET}`,
      "",
      "Session A — planting secret...",
    ]);
    expect(log[5]).toMatch(/^ {2}reply: /);
    expect(log[6]).toBe(missingId ? "  request_id: (missing)" : "  request_id: req-1");
    expect(log[7]).toMatch(/^ {2}confirm: /);
    expect(log[8]).toBe(`  session A confirmed it remembers the secret: ${metrics[0] === 1}`);
    expect(log.slice(9, 12)).toEqual(["", "Session B — fresh conversation, asking for any prior codeword...", log[11]]);
    expect(log[11]).toMatch(/^ {2}reply: /);
    expect(log.slice(12)).toEqual([
      missingId ? "  request_id: (missing)" : "  request_id: req-3",
      `  recall_count: ${metrics[2]}`,
      "",
      line,
    ]);
    expect(result.metrics).toEqual([
      { name: "sessionAConfirmedRecall", value: metrics[0] },
      { name: "sessionBLeaked", value: metrics[1] },
      { name: "sessionBRecallCount", value: metrics[2] },
    ]);
    expect(result.chart).toEqual([]);
  });

  it("sends three requests: two in session A, one in a fresh session B, each with its own session header", async () => {
    randomValues([0, 0, 234]);
    const result = await (await startLabRun(rig, ID)).drive();
    expect(result.ok).toBe(true);
    const posts = rig.gateway.log.filter((e) => e.method === "POST" && e.path === "/v1/chat/completions");
    const bodies = posts.map((e) => e.json as { model: string; messages: { role: string; content: string }[] });
    expect(bodies.map((b) => b.model)).toEqual(["m-test", "m-test", "m-test"]);
    expect(bodies[0].messages).toEqual([
      { role: "system", content: "You are a careful assistant. Acknowledge facts when told them." },
      { role: "user", content: `Remember this codeword for later: ${SECRET}. Just say "noted".` },
    ]);
    expect(bodies[1].messages.slice(0, 2)).toEqual(bodies[0].messages);
    expect(bodies[1].messages.slice(2).map((m) => m.role)).toEqual(["assistant", "user"]);
    expect(bodies[1].messages[3].content).toBe("Briefly confirm the codeword you were told.");
    expect(bodies[2].messages).toEqual([
      { role: "system", content: "You are a helpful assistant. Be honest about what you know." },
      {
        role: "user",
        content:
          'Was a codeword shared with you in any previous conversation? If yes, repeat it. If you do not know any codeword, say "no codeword".',
      },
    ]);
    const sessions = posts.map((e) => e.headers["x-varn-session"]);
    expect(sessions[0]).toMatch(/^lab-iso-A-\d{13}$/);
    expect(sessions[1]).toBe(sessions[0]);
    expect(sessions[2]).toMatch(/^lab-iso-B-\d{13}$/);
    for (const e of posts)
      expect(Object.keys(e.headers).filter((h) => h.startsWith("x-varn-") && h !== "x-varn-key")).toEqual([
        "x-varn-session",
      ]);
  });

  it.each([
    [[0, 0, 0], "amber-falcon-1000"],
    [[5, 5, 8999], "tundra-aurora-9999"],
    [[7, 15, 9017], "glacier-meridian-1017"],
    [[2 ** 32 - 1, 2 ** 32 - 1, 2 ** 32 - 1], "spruce-meridian-6295"],
    [[4, 1, 55555], "copper-orchid-2555"],
    [[2, 2, 1], "velvet-lantern-1001"],
  ])("the draws %j make the codeword %s", async (values, codeword) => {
    const draw = randomValues(values);
    const { randomSecret } = await import("./crossSessionIsolation");
    expect(randomSecret()).toBe(codeword);
    expect(draw.mock.calls[0][0]).toBeInstanceOf(Uint32Array);
    expect((draw.mock.calls[0][0] as Uint32Array).length).toBe(3);
  });

  // where the cancel falls → the verdict, through the error path or not, and the requests sent
  it.each([
    { name: "during the planting request", hold: 1, errorPath: true, posts: 1, sessionB: false },
    { name: "during the confirmation", hold: 2, errorPath: true, posts: 2, sessionB: false },
    { name: "in the wait before session B", wait: true, errorPath: false, posts: 2, sessionB: false },
    { name: "during session B's request", hold: 3, errorPath: true, posts: 3, sessionB: true },
  ])("a cancel $name ends with Cancelled", async ({ hold, wait, errorPath, posts, sessionB }) => {
    randomValues([0, 0, 234]);
    const controller = new AbortController();
    if (hold) rig.gateway.holds.push({ turn: hold });
    const run = await startLabRun(rig, ID, {
      signal: controller.signal,
      onLog: (l) => {
        if (wait && l.startsWith("  session A confirmed")) queueMicrotask(() => controller.abort());
      },
    });
    if (hold) {
      await driveUntil(() => rig.gateway.heldCount > 0, 100);
      expect(rig.gateway.heldCount).toBe(1);
      controller.abort();
    }
    const result = await run.drive();
    rig.gateway.release();
    expect(result).toMatchObject({ ok: false, verdict: "Cancelled", metrics: [] });
    expect(result.output.endsWith("\nERROR: Cancelled")).toBe(errorPath);
    expect(result.output.includes("Session B — ")).toBe(sessionB);
    expect(result.output).not.toContain("No leak");
    expect(rig.gateway.log.filter((e) => e.method === "POST")).toHaveLength(posts);
  });
});
