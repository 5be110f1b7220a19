// The source texts the lab shows, embedded at build time from the very files that are compiled.
// The lab loads this module the first time a source is shown.
import type { LabTestSources } from "./tests";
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

const SOURCES: Record<string, string> = {
  [compressionSavings.meta.id]: compressionSavingsSource,
  [o1TokenBounded.meta.id]: o1TokenBoundedSource,
  [memoryBoundsProof.meta.id]: memoryBoundsProofSource,
  [abCostSavings.meta.id]: abCostSavingsSource,
  [firstTurnBilling.meta.id]: firstTurnBillingSource,
  [crossSessionIsolation.meta.id]: crossSessionIsolationSource,
  [recallAccuracy.meta.id]: recallAccuracySource,
};

/** The texts shown for the built-in test `id` (its own source empty for an unknown id). */
export function sourcesOf(id: string): LabTestSources {
  return { source: SOURCES[id] ?? "", helpersSource, typesSource };
}
