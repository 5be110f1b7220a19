// How much longer than usual the tests may wait for a condition before they give up: the factor
// in VHX_TEST_TIME_FACTOR (1 when unset), which a loaded machine's run raises. It scales only the
// time-outs of waits on a condition, never what a test expects of the program's own timing.
const raw = Number(typeof process === "undefined" ? NaN : process.env.VHX_TEST_TIME_FACTOR);

export const TIME_FACTOR = Number.isFinite(raw) && raw >= 1 ? raw : 1;

/** A wait's time-out in milliseconds, scaled by the factor. */
export const scaled = (ms: number): number => Math.round(ms * TIME_FACTOR);
