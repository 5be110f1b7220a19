// The typewriter's pace: a thirtieth of the backlog per tick (at least two characters), one
// hand-over per tick, late ticks catching up, surrogate pairs kept whole.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createTypewriter, tickTake, TICK_MOST } from "./typewriter";

let clock = 0;
const now = () => clock;
let typed: string[];
// the timer fires every 16 ms; `lateBy` moves the clock further, as a throttled window's would
async function tick(lateBy = 0) {
  clock += 16 + lateBy;
  await vi.advanceTimersByTimeAsync(16);
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
  clock = 0;
  typed = [];
});
afterEach(() => vi.useRealTimers());

describe("typewriter", () => {
  it.each([
    [1, 1],
    [2, 2],
    [59, 2],
    [60, 2],
    [61, 3],
    [3000, 100],
  ])("a backlog of %i takes %i", (pending, take) => expect(tickTake(pending)).toBe(take));

  it("hands over one piece per tick and stops when the buffer is empty", async () => {
    const w = createTypewriter((s) => typed.push(s), now);
    w.push("a".repeat(100));
    await tick();
    await tick();
    expect(typed.map((s) => s.length)).toEqual([4, 4]);
    w.push("b".repeat(8));
    // the backlog decides: 92 left and 8 more make 100 → 4
    await tick();
    expect(typed.at(-1)?.length).toBe(4);
    for (let i = 0; i < 100 && w.pendingLength() > 0; i++) await tick();
    expect(typed.join("")).toBe("a".repeat(100) + "b".repeat(8));
    const calls = typed.length;
    await tick();
    await tick();
    expect(typed.length).toBe(calls);
    // a new chunk starts it again
    w.push("cd");
    await tick();
    expect(typed.at(-1)).toBe("cd");
  });

  it("applies the rule once for every 16 ms a late tick missed, in one hand-over", async () => {
    const w = createTypewriter((s) => typed.push(s), now);
    w.push("x".repeat(90));
    await tick(32); // 48 ms: three steps, 90 → 87 → 84 → 81
    expect(typed).toEqual(["x".repeat(9)]);
    await tick(); // on time again: one step of ceil(81/30) = 3
    expect(typed.at(-1)?.length).toBe(3);
  });

  it("never ends a tick between the halves of a surrogate pair", async () => {
    const w = createTypewriter((s) => typed.push(s), now);
    w.push("a😀b😀");
    for (let i = 0; i < 5 && w.pendingLength() > 0; i++) await tick();
    expect(typed).toEqual(["a😀", "b😀"]);
  });

  it("types a backlog of megabytes at most TICK_MOST characters a tick, late ticks too, pairs whole", async () => {
    const w = createTypewriter((s) => typed.push(s), now);
    // a pair's first half falls on the cut
    const backlog = "y".repeat(TICK_MOST - 1) + "😀" + "z".repeat(4 << 20);
    w.push(backlog);
    await tick();
    expect(typed[0]).toBe("y".repeat(TICK_MOST - 1) + "😀");
    await tick(160); // ten steps owed: still one piece of the most
    expect(typed[1].length).toBe(TICK_MOST);
    // below the most, the rule decides again
    w.clear();
    w.push("x".repeat(30 * 1000));
    await tick();
    expect(typed[2].length).toBe(1000);
  });

  it("takes its pieces across the chunks as they came, a pair split between two chunks whole", async () => {
    const w = createTypewriter((s) => typed.push(s), now);
    for (const c of ["a", "b", "c\uD83D", "\uDE00d", "efgh"]) w.push(c);
    // two characters a tick; the second tick's cut falls between the pair's halves
    await tick();
    await tick();
    expect(typed).toEqual(["ab", "c😀"]);
    for (let i = 0; i < 5 && w.pendingLength() > 0; i++) await tick();
    expect(typed.join("")).toBe("abc😀defgh");
    expect(w.pendingLength()).toBe(0);
  });

  it("clear drops what is pending and stops", async () => {
    const w = createTypewriter((s) => typed.push(s), now);
    w.push("abcdef");
    w.clear();
    await tick();
    expect(typed).toEqual([]);
    expect(w.pendingLength()).toBe(0);
  });
});
