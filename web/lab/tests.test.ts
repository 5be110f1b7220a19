// The registry of built-in tests: every test module in the lab's folder registered, in the lab's order.
import { readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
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
});
