// The registry of built-in gateway tests: each entry's metadata, its run operation and the source
// texts the lab shows, embedded at build time from the very files that are compiled.
import * as abCostSavings from "./tests/abCostSavings";
import * as compressionSavings from "./tests/compressionSavings";
import * as o1TokenBounded from "./tests/o1TokenBounded";
import * as memoryBoundsProof from "./tests/memoryBoundsProof";
import * as firstTurnBilling from "./tests/firstTurnBilling";
import * as crossSessionIsolation from "./tests/crossSessionIsolation";
import * as recallAccuracy from "./tests/recallAccuracy";
import type { LabTestMeta, LabTestRunner } from "./types";

/** The source texts the lab shows for a test: its own module, the shared helpers and the types. */
export interface LabTestSources {
  source: string;
  helpersSource: string;
  typesSource: string;
}

export interface BuiltInLabTest {
  meta: LabTestMeta;
  run: LabTestRunner;
  /** Loads the texts shown for the test (a module of their own, loaded when first shown). */
  loadSources(): Promise<LabTestSources>;
}

/** A test module: its metadata and its run operation. */
export interface LabTestModule {
  meta: LabTestMeta;
  run: LabTestRunner;
}

const entry = (m: LabTestModule): BuiltInLabTest => ({
  ...m,
  loadSources: async () => (await import("./testSources")).sourcesOf(m.meta.id),
});

// Each built-in test joins this list in the order the lab presents them, and its source text
// joins testSources.ts.
const MODULES: readonly LabTestModule[] = [
  { meta: compressionSavings.meta, run: compressionSavings.run },
  { meta: o1TokenBounded.meta, run: o1TokenBounded.run },
  { meta: memoryBoundsProof.meta, run: memoryBoundsProof.run },
  { meta: abCostSavings.meta, run: abCostSavings.run },
  { meta: firstTurnBilling.meta, run: firstTurnBilling.run },
  { meta: crossSessionIsolation.meta, run: crossSessionIsolation.run },
  { meta: recallAccuracy.meta, run: recallAccuracy.run },
];

export const BUILT_IN_TESTS: readonly BuiltInLabTest[] = MODULES.map(entry);

/** The built-in test with this id, if any. */
export function getBuiltInTest(id: string | null | undefined): BuiltInLabTest | undefined {
  return BUILT_IN_TESTS.find((t) => t.meta.id === id);
}
