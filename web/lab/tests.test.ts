// The registry of built-in tests: every test module in the lab's folder registered, in the lab's order.
import { readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { openLab, USER } from "@/test/lab";
import { startStoredRun } from "@/test/labRun";
import { fakeTimers } from "@/test/services";
import { BUILT_IN_TESTS } from "./tests";

// the lab folder on disk (the tests run from web/)
const LAB = join(process.cwd(), "lab");

// the order the lab presents its built-in tests in, by the module that implements each
const ORDER: readonly [string, string][] = [
  ["compression-savings", "compressionSavings.ts"],
  ["o1-token-bounded", "o1TokenBounded.ts"],
  ["memory-bounds-proof", "memoryBoundsProof.ts"],
  ["ab-cost-savings", "abCostSavings.ts"],
  ["first-turn-billing", "firstTurnBilling.ts"],
  ["cross-session-isolation", "crossSessionIsolation.ts"],
  ["recall-accuracy", "recallAccuracy.ts"],
];

describe("built-in test registry", () => {
  it("registers every test module there is, in the lab's order", () => {
    const modules = readdirSync(join(LAB, "tests")).filter((f) => f.endsWith(".ts") && !f.endsWith(".test.ts"));
    const expected = ORDER.filter(([, file]) => modules.includes(file)).map(([id]) => id);
    expect(modules.every((f) => ORDER.some(([, file]) => file === f))).toBe(true);
    expect(BUILT_IN_TESTS.map((t) => t.meta.id)).toEqual(expected);
  });

  it("one behaving gateway passes every test run after another, its memory kept between runs", async () => {
    const rig = openLab();
    try {
      await rig.signIn();
      fakeTimers();
      // a gateway whose compressed prompt levels off
      rig.gateway.compressedCap = 150;
      const outcomes = [];
      for (const t of BUILT_IN_TESTS) {
        const result = await (await startStoredRun(t.meta.id)).drive();
        outcomes.push([t.meta.id, result.ok, result.verdict]);
      }
      expect(outcomes.filter(([, ok]) => !ok)).toEqual([]);
      // a stored row per run, for the signed-in user
      const rows = await rig.sql("SELECT test_type, user_id FROM lab_results ORDER BY rowid");
      expect(rows.map((r) => [r.test_type, r.user_id])).toEqual(BUILT_IN_TESTS.map((t) => [t.meta.id, USER]));
    } finally {
      await rig.close();
    }
  });
});
