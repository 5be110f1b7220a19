// How much longer than usual a wait on a condition may take before it gives up: the factor in
// VHX_TEST_TIME_FACTOR (1 when unset), which a run on a loaded machine raises. Every wait helper
// (e2e/lib, the test world's), the tests' own time-outs and scripts/e2e's time-outs scale by it; it
// never changes what a test expects of the program's own timing.
const factor = Number(process.env.VHX_TEST_TIME_FACTOR);
export const TIME_FACTOR = Number.isFinite(factor) && factor >= 1 ? factor : 1;

/** A time-out in milliseconds, scaled by the factor. */
export const scaled = (ms) => Math.round(ms * TIME_FACTOR);
