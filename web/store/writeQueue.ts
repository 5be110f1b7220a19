// The stores' writes of the user's data (messages, conversations, knowledge documents), through
// one queue in the order of the actions. A write that fails is said once (the reporter the shell
// registers shows it with its reason) and kept: it is tried again, in its place among the kept
// ones, after the next write that succeeds, or after RETRY_MS. While kept, what it writes is
// marked as not saved where a store shows it; the mark goes when the row is stored.
import { errorText } from "@/lib/bridge";

type WriteFailureReporter = (error: string) => void;
let reportWriteFailure: WriteFailureReporter | null = null;

/**
 * Who tells the user that a write did not reach the database (the shell's toasts); the memory
 * keeps what the action did either way. Answers a function that removes the reporter again.
 */
export function reportWriteFailuresTo(reporter: WriteFailureReporter): () => void {
  reportWriteFailure = reporter;
  return () => {
    if (reportWriteFailure === reporter) reportWriteFailure = null;
  };
}

/** How long kept writes wait before they are tried again when no other write comes. */
export const RETRY_MS = 5_000;

export interface Write {
  /** the module's tag for the console ("chatStore") */
  tag: string;
  /** what the write does, for the console ("Saving a message") */
  what: string;
  /**
   * The row it writes ("message:<id>"): a later write of the same row takes the kept one's place,
   * since it carries the row's newer form.
   */
  key: string;
  /** the store whose marks it sets, and the id it marks there while it is kept */
  owner: string;
  mark?: string;
  /** a group (the conversation) whose kept writes an action may drop */
  group?: string;
  /**
   * The row this write changes, when another write creates it ("conversation:<id>" for a message
   * or a rename): while that one is kept, this waits behind it (an update of a row that is not
   * there would succeed and change nothing).
   */
  after?: string;
  work(): Promise<void>;
  /** runs after the write has been stored */
  then?(): Promise<void>;
}

const kept = new Map<string, Write>();
const followers = new Set<() => void>();
let queue: Promise<void> = Promise.resolve();
let timer: ReturnType<typeof setTimeout> | null = null;

function changed(): void {
  for (const f of followers) f();
}

/** Calls `listener` whenever the kept writes change. Answers a function that stops it. */
export function followUnsaved(listener: () => void): () => void {
  followers.add(listener);
  return () => followers.delete(listener);
}

/** The ids that kept writes of `owner` mark. */
export function unsavedMarks(owner: string): ReadonlySet<string> {
  const marks = new Set<string>();
  for (const w of kept.values()) if (w.owner === owner && w.mark !== undefined) marks.add(w.mark);
  return marks;
}

/** How many writes wait for another try. */
export function unsavedCount(): number {
  return kept.size;
}

function arm(): void {
  if (timer !== null) return;
  timer = setTimeout(() => {
    timer = null;
    queue = queue.then(retryKept);
  }, RETRY_MS);
}

async function attempt(w: Write, first: boolean): Promise<boolean> {
  try {
    await w.work();
  } catch (e) {
    if (first) {
      const text = errorText(e);
      console.warn(`[${w.tag}] ${w.what} failed:`, text);
      reportWriteFailure?.(text);
      kept.set(w.key, w); // a kept older form of the row keeps its place and gives way to this one
      changed();
    }
    arm();
    return false;
  }
  if (kept.get(w.key) === w || (first && kept.has(w.key))) {
    if (!first) console.info(`[${w.tag}] ${w.what} stored on a later try`);
    kept.delete(w.key);
    changed();
  }
  try {
    await w.then?.();
  } catch (e) {
    console.warn(`[${w.tag}] after ${w.what.toLowerCase()}:`, errorText(e));
  }
  return true;
}

// Tries the kept writes again in their order, and stops at the first that fails again (the
// database still refuses: the timer or the next write tries again).
async function retryKept(): Promise<void> {
  for (const w of [...kept.values()]) {
    if (kept.get(w.key) !== w) continue;
    if (w.after !== undefined && kept.has(w.after)) continue;
    if (!(await attempt(w, false))) return;
  }
}

/**
 * Queues a write after the ones before it. Answers whether its own first try stored it (a
 * failure is said, kept and tried again; a write behind a kept one is kept at once, unsaid; the
 * answer never rejects).
 */
export function queueWrite(w: Write): Promise<boolean> {
  let stored = false;
  const run = queue.then(async () => {
    if (w.after !== undefined && kept.has(w.after)) {
      kept.set(w.key, w);
      changed();
      return;
    }
    stored = await attempt(w, true);
    if (stored && kept.size > 0) await retryKept();
  });
  queue = run;
  return run.then(() => stored);
}

/** Drops the kept writes of a group (a conversation that was deleted): there is nothing left to write. */
export function dropUnsaved(owner: string, group: string): void {
  let dropped = false;
  for (const [key, w] of kept)
    if (w.owner === owner && w.group === group) {
      kept.delete(key);
      dropped = true;
    }
  if (dropped) changed();
}

/** Forgets every kept write of `owner` (logout: the rows belonged to the user who left). */
export function forgetUnsaved(owner: string): void {
  const before = kept.size;
  for (const [key, w] of kept) if (w.owner === owner) kept.delete(key);
  if (kept.size !== before) {
    console.warn(`[${owner}] ${before - kept.size} unsaved write(s) dropped at logout`);
    changed();
  }
  if (kept.size === 0 && timer !== null) {
    clearTimeout(timer);
    timer = null;
  }
}

/**
 * Runs `work` after the writes queued so far (a message's final form after the row its
 * addMessage is still writing), and answers its result. A failure is the caller's.
 */
export function afterQueuedWrites<T>(work: () => Promise<T>): Promise<T> {
  const run = queue.then(work);
  queue = run.then(
    () => undefined,
    () => undefined,
  );
  return run;
}
