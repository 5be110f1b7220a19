// The registry of built-in gateway tests: each entry's metadata, its run operation and the source
// texts the lab shows, embedded at build time from the very files that are compiled.
import * as abCostSavings from "./tests/abCostSavings";
import abCostSavingsSource from "./tests/abCostSavings.ts?raw";
import * as compressionSavings from "./tests/compressionSavings";
import compressionSavingsSource from "./tests/compressionSavings.ts?raw";
import * as o1TokenBounded from "./tests/o1TokenBounded";
import o1TokenBoundedSource from "./tests/o1TokenBounded.ts?raw";
import * as memoryBoundsProof from "./tests/memoryBoundsProof";
import memoryBoundsProofSource from "./tests/memoryBoundsProof.ts?raw";
import * as firstTurnBilling from "./tests/firstTurnBilling";
import firstTurnBillingSource from "./tests/firstTurnBilling.ts?raw";
import * as crossSessionIsolation from "./tests/crossSessionIsolation";
import crossSessionIsolationSource from "./tests/crossSessionIsolation.ts?raw";
import * as recallAccuracy from "./tests/recallAccuracy";
import recallAccuracySource from "./tests/recallAccuracy.ts?raw";
import helpersSource from "./helpers.ts?raw";
import typesSource from "./types.ts?raw";
import type { LabTestMeta, LabTestRunner } from "./types";

export interface BuiltInLabTest {
  meta: LabTestMeta;
  run: LabTestRunner;
  /** The source of the module that implements the test. */
  source: string;
  helpersSource: string;
  typesSource: string;
}

/** A test module: its metadata, its run operation and its own source text. */
export interface LabTestModule {
  meta: LabTestMeta;
  run: LabTestRunner;
  source: string;
}

const entry = (m: LabTestModule): BuiltInLabTest => ({ ...m, helpersSource, typesSource });

// Each built-in test joins this list in the order the lab presents them, as
//   entry({ meta, run, source: compressionSavingsSource }), with the source from "./x.ts?raw".
const MODULES: readonly LabTestModule[] = [
  { meta: compressionSavings.meta, run: compressionSavings.run, source: compressionSavingsSource },
  { meta: o1TokenBounded.meta, run: o1TokenBounded.run, source: o1TokenBoundedSource },
  { meta: memoryBoundsProof.meta, run: memoryBoundsProof.run, source: memoryBoundsProofSource },
  { meta: abCostSavings.meta, run: abCostSavings.run, source: abCostSavingsSource },
  { meta: firstTurnBilling.meta, run: firstTurnBilling.run, source: firstTurnBillingSource },
  { meta: crossSessionIsolation.meta, run: crossSessionIsolation.run, source: crossSessionIsolationSource },
  { meta: recallAccuracy.meta, run: recallAccuracy.run, source: recallAccuracySource },
];

export const BUILT_IN_TESTS: readonly BuiltInLabTest[] = MODULES.map(entry);

/** The built-in test with this id, if any. */
export function getBuiltInTest(id: string | null | undefined): BuiltInLabTest | undefined {
  return BUILT_IN_TESTS.find((t) => t.meta.id === id);
}
