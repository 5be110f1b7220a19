// Each built-in gateway test run through the real runner against the lab gateway at zero latency,
// its pauses on a fake clock: the wall-clock the run took is the lab's own cost (requests through
// the bridge, parsing, logging, storing nothing else), printed per run and per turn beside the
// fixed pauses the run waited on the fake clock and the duration estimate the screen shows.
// Run: npm run bench (prints the figures; nothing here asserts a time)
import { describe, it, vi } from "vitest";
import { driveUntil, openLab, startLabRun } from "@/test/lab";
import { LAB_DEFINITIONS } from "@/lab/labDefinitions";
import { BUILT_IN_TESTS } from "@/lab/tests";

const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** One run: its real milliseconds, the pauses it waited on the fake clock, its chat requests. */
async function timedRun(id: string): Promise<{ ms: number; pausesMs: number; turns: number; ok: boolean }> {
  const rig = openLab();
  await rig.signIn();
  // a behaving gateway: its compressed prompt levels off however long the conversation runs
  rig.gateway.compressedCap = 150;
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  // the pauses: every timer that fired, by its delay (a turn's time limit never fires here)
  let pausesMs = 0;
  const fakeSetTimeout = globalThis.setTimeout;
  globalThis.setTimeout = ((fn: () => void, ms?: number, ...rest: unknown[]) =>
    fakeSetTimeout(
      () => {
        pausesMs += ms ?? 0;
        fn();
      },
      ms,
      ...rest,
    )) as typeof setTimeout;
  try {
    const start = performance.now();
    const run = await startLabRun(rig, id);
    await driveUntil(() => run.done, 50, 600_000);
    const result = await run.p;
    const ms = performance.now() - start;
    const turns = rig.gateway.log.filter((e) => e.method === "POST").length;
    return { ms, pausesMs, turns, ok: result.ok };
  } finally {
    globalThis.setTimeout = fakeSetTimeout;
    await rig.close();
  }
}

describe("built-in lab tests", () => {
  it("prints each test's own cost beside its fixed pauses and the screen's estimate", async () => {
    const rows: string[] = [];
    for (const t of BUILT_IN_TESTS) {
      const estimate = LAB_DEFINITIONS.find((d) => d.id === t.meta.id)?.durationEstimate ?? "?";
      const runs = [];
      for (let i = 0; i < RUNS; i++) runs.push(await timedRun(t.meta.id));
      const ms = median(runs.map((r) => r.ms));
      const { pausesMs, turns, ok } = runs[0];
      rows.push(
        `${t.meta.id.padEnd(24)} estimate ${estimate.padEnd(9)} pauses ${(pausesMs / 1000).toFixed(1).padStart(5)} s  ` +
          `own cost ${ms.toFixed(1).padStart(7)} ms (${(ms / Math.max(turns, 1)).toFixed(2)} ms per turn, ${turns} turns)  ` +
          `expected wall-clock ${((pausesMs + ms) / 1000).toFixed(1)} s${ok ? "" : "  (run failed)"}`,
      );
    }
    console.log(`lab tests, median of ${RUNS} runs at zero gateway latency:\n` + rows.join("\n"));
  });
});
