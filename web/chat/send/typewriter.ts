// Types a streamed answer into the conversation: chunks only append to a buffer, and a timer every
// 16 ms takes a thirtieth of the backlog (at least two characters) from its front and hands it on
// in one piece, so the screen is touched at most once per tick however fast chunks arrive. A
// tick hands over at most `TICK_MOST` characters: drawing and laying out a piece costs time in
// proportion to its length, and a thirtieth of a backlog of megabytes would hold the page for
// hundreds of milliseconds, so such a backlog is typed at that steady rate instead.

export const TICK_MS = 16;

/** The most characters one tick hands over (about two million a second at 16 ms a tick). */
export const TICK_MOST = 32 * 1024;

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

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;

/**
 * `type` receives each tick's text. A tick that comes late (a hidden window's timers are
 * throttled) applies the rule once for every 16 ms that passed, up to `TICK_MOST` characters in
 * all; a tick never ends between the two halves of a surrogate pair.
 */
export function createTypewriter(type: (text: string) => void, now: () => number = Date.now): Typewriter {
  let buffer = "";
  let at = 0; // buffer[at..] is pending
  let timer: ReturnType<typeof setInterval> | null = null;
  let last = 0;
  let owed = 0; // ticks' worth of time not yet used

  const stop = () => {
    if (timer !== null) clearInterval(timer);
    timer = null;
  };

  const tick = () => {
    const t = now();
    owed += Math.max(0, t - last) / TICK_MS;
    last = t;
    const steps = Math.max(1, Math.floor(owed));
    owed = Math.max(0, owed - steps);
    if (at >= buffer.length) {
      stop();
      return;
    }
    const start = at;
    for (let i = 0; i < steps && at < buffer.length && at - start < TICK_MOST; i++)
      at = Math.min(at + tickTake(buffer.length - at), start + TICK_MOST);
    if (at < buffer.length && isHighSurrogate(buffer.charCodeAt(at - 1))) at++;
    const text = buffer.slice(start, at);
    if (at >= buffer.length) {
      buffer = "";
      at = 0;
    }
    type(text);
  };

  return {
    push(text) {
      if (!text) return;
      // the typed front is cut off only once it is the larger part, so a chunk costs no copy of
      // a long backlog
      if (at > 0 && at >= buffer.length - at) {
        buffer = buffer.slice(at);
        at = 0;
      }
      buffer += text;
      if (timer === null) {
        last = now();
        owed = 0;
        timer = setInterval(tick, TICK_MS);
      }
    },
    pendingLength: () => buffer.length - at,
    clear() {
      stop();
      buffer = "";
      at = 0;
    },
  };
}
