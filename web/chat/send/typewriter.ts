// Types a streamed answer into the conversation: chunks only append to a buffer, and a timer every
// 16 ms takes a thirtieth of the backlog (at least two characters) from its front and hands it on
// in one piece, so the screen is touched at most once per tick however fast chunks arrive. A
// tick hands over at most `TICK_MOST` characters: the web view lays out a piece in time in
// proportion to its length (some 2.5 µs a character of mixed text on the developer's machine), and
// a thirtieth of a backlog of megabytes would hold the page for hundreds of milliseconds, so such
// a backlog is typed at that steady rate instead, a frame of the page's work at most per tick.

export const TICK_MS = 16;

/**
 * The most characters one tick hands over (half a million a second at 16 ms a tick). At 16 Ki a
 * frame took some 40 ms and a pointer move waited up to four of them (p99 178 ms while a 16 MiB
 * answer was typed); at 8 Ki, 93 ms, for a quarter less speed.
 */
export const TICK_MOST = 8 * 1024;

export interface Typewriter {
  /** Appends a chunk's text and starts the timer when it is not running. */
  push(text: string): void;
  /** The characters not yet typed. */
  pendingLength(): number;
  /** Stops the timer and drops what is pending. */
  clear(): void;
}

/** How many characters one tick takes from a backlog of `pending` characters. */
export function tickTake(pending: number): number {
  return Math.min(pending, Math.max(2, Math.ceil(pending / 30)));
}

/**
 * `type` receives each tick's text. A tick that comes late (a hidden window's timers are
 * throttled) applies the rule once for every 16 ms that passed, up to `TICK_MOST` characters in
 * all; a tick never ends between the two halves of a surrogate pair.
 */
export function createTypewriter(type: (text: string) => void, now: () => number = Date.now): Typewriter {
  // The pending text as the chunks came, the first one read from `at` on. A tick takes its piece
  // from the chunks it needs: one long string appended to and cut from its front would be copied
  // whole again whenever a chunk came between two ticks.
  let chunks: string[] = [];
  let first = 0; // chunks[first..] hold what is pending
  let at = 0; // chunks[first][at..] is pending
  let pending = 0;
  let timer: ReturnType<typeof setInterval> | null = null;
  let last = 0;
  let owed = 0; // ticks' worth of time not yet used

  const stop = () => {
    if (timer !== null) clearInterval(timer);
    timer = null;
  };

  // the next `n` pending characters, and one more when the last of them begins a surrogate pair
  const take = (n: number): string => {
    const parts: string[] = [];
    let left = n;
    while (left > 0 && first < chunks.length) {
      const c = chunks[first];
      let end = Math.min(c.length, at + left);
      left -= end - at;
      const code = c.charCodeAt(end - 1);
      if (left === 0 && code >= 0xd800 && code <= 0xdbff) {
        // keep the pair whole: its second half is next in this chunk or begins the next one
        if (end < c.length) end++;
        else left = 1;
      }
      parts.push(at === 0 && end === c.length ? c : c.slice(at, end));
      pending -= end - at;
      if (end === c.length) {
        first++;
        at = 0;
      } else at = end;
    }
    if (first === chunks.length) {
      chunks = [];
      first = 0;
    } else if (first > 1024 && first * 2 > chunks.length) {
      chunks = chunks.slice(first);
      first = 0;
    }
    return parts.length === 1 ? parts[0] : parts.join("");
  };

  const tick = () => {
    const t = now();
    owed += Math.max(0, t - last) / TICK_MS;
    last = t;
    const steps = Math.max(1, Math.floor(owed));
    owed = Math.max(0, owed - steps);
    if (pending === 0) {
      stop();
      return;
    }
    let n = 0;
    for (let i = 0; i < steps && n < pending && n < TICK_MOST; i++) n = Math.min(n + tickTake(pending - n), TICK_MOST);
    type(take(n));
  };

  return {
    push(text) {
      if (!text) return;
      chunks.push(text);
      pending += text.length;
      if (timer === null) {
        last = now();
        owed = 0;
        timer = setInterval(tick, TICK_MS);
      }
    },
    pendingLength: () => pending,
    clear() {
      stop();
      chunks = [];
      first = 0;
      at = 0;
      pending = 0;
    },
  };
}
