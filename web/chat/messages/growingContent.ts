// A message's text as the renderer draws it, kept up to date piece by piece while an answer
// grows: the tag filter of answers, the cut into segments and the cut of long texts into blocks
// take up only what was added. What no later text can change is settled: settled segments and
// blocks keep their objects and strings from update to update, so the screen does not draw them
// again. Only the open end is worked out anew on each update, and it is short: the start of the
// last line while it may still be a tag line, a run of line breaks or blanks at the end, the last
// block of a text, and from an unclosed fence on, what follows it.
//
// The outcome is exactly that of the whole-text functions (`stripOrvekTags`, `segmentText`,
// `shownSegments`): the same segments with the same texts.
import { textBlocks, BLOCK_CHARS } from "./blocks";
import { segmentText, type Segment } from "./segments";

const NOT_WHITE = /\S/;
const WHITE = /\s/;

// --- the tag filter of answers, piece by piece ----------------------------------------------

const TAGS = ["CTX", "FACTS", "ROUTE", "CACHE", "MEMORY", "RECALL"].map((t) => `[${t}]`);

/** Whether a line's start is a tag line's ("yes"), cannot be one ("no"), or may still become one. */
function tagStart(held: string): "yes" | "no" | "maybe" {
  let i = 0;
  while (i < held.length && (held[i] === " " || held[i] === "\t")) i++;
  const rest = held.slice(i, i + 8);
  if (rest === "") return "maybe";
  let maybe = false;
  for (const tag of TAGS) {
    if (rest.startsWith(tag)) return "yes";
    if (tag.startsWith(rest)) maybe = true;
  }
  return maybe ? "maybe" : "no";
}

// where the filter's pattern finds a line start: after a line feed, a carriage return, or a line
// or paragraph separator
const LINE_END = /[\n\r\u2028\u2029]/g;
const isLineEnd = (c: string) => c === "\n" || c === "\r" || c === "\u2028" || c === "\u2029";
const MANY_BREAKS = /(?:\r?\n){3,}/g;
const collapse = (text: string) => (text.includes("\n") ? text.replace(MANY_BREAKS, "\n\n") : text);

/**
 * `stripOrvekTags` as a stream: tag lines go (from the line start where the tag stands through
 * its line feed), runs of three or more line breaks become two, and the whole is trimmed.
 * `take()` hands over the shown text that no later piece changes; `tail()` is what the shown
 * text has after it now.
 */
export class TagFilter {
  private out: string[] = [];
  private mode: "start" | "text" | "drop" = "start";
  /** the open line from its line start, while it may still begin with a tag */
  private held = "";
  /** a run of line breaks at the end of what passed ("\n" and "\r\n", with a last "\r") */
  private breaks = "";
  /** white space at the end, shown once something else follows it */
  private blank = "";
  private started = false;

  push(piece: string): void {
    let i = 0;
    while (i < piece.length) {
      if (this.mode === "drop") {
        const j = piece.indexOf("\n", i);
        if (j < 0) return;
        i = j + 1;
        this.mode = "start";
      } else if (this.mode === "text") {
        LINE_END.lastIndex = i;
        const m = LINE_END.exec(piece);
        if (m === null) return this.pass(piece.slice(i));
        this.pass(piece.slice(i, m.index + 1));
        i = m.index + 1;
        this.mode = "start";
      } else {
        const c = piece[i++];
        if (isLineEnd(c)) {
          this.pass(this.held + c);
          this.held = "";
          continue;
        }
        this.held += c;
        const verdict = tagStart(this.held);
        if (verdict === "yes") {
          this.held = "";
          this.mode = "drop";
        } else if (verdict === "no") {
          this.pass(this.held);
          this.held = "";
          this.mode = "text";
        }
      }
    }
  }

  // text that passed the tags: a run of breaks is held until something else follows it
  private pass(text: string): void {
    if (!text.includes("\n") && !text.includes("\r")) {
      if (text !== "") this.emit(text);
      return;
    }
    let from = 0;
    for (let i = 0; i < text.length; i++) {
      const c = text[i];
      if (c !== "\n" && c !== "\r") continue;
      if (i > from) this.emit(text.slice(from, i));
      from = i + 1;
      if (c === "\r" && this.breaks.endsWith("\r")) {
        // a carriage return without its line feed ends the run before it and is text itself
        this.white(collapse(this.breaks.slice(0, -1)) + "\r");
        this.breaks = "";
      }
      this.breaks += c;
    }
    if (from < text.length) this.emit(text.slice(from));
  }

  private emit(text: string): void {
    if (this.breaks !== "") {
      const lone = this.breaks.endsWith("\r");
      this.white(collapse(lone ? this.breaks.slice(0, -1) : this.breaks) + (lone ? "\r" : ""));
      this.breaks = "";
    }
    this.white(text);
  }

  // the trim: white space at the start never shows, at the end only once something follows it
  private white(text: string): void {
    if (!NOT_WHITE.test(text)) {
      if (this.started) this.blank += text;
      return;
    }
    let start = 0;
    if (!this.started) {
      while (WHITE.test(text[start])) start++;
      this.started = true;
    }
    let end = text.length;
    while (WHITE.test(text[end - 1])) end--;
    if (this.blank !== "") this.out.push(this.blank);
    this.out.push(text.slice(start, end));
    this.blank = text.slice(end);
  }

  take(): string[] {
    const out = this.out;
    this.out = [];
    return out;
  }

  tail(): string {
    const rest = collapse(this.breaks) + (this.mode === "start" ? this.held : "");
    if (!NOT_WHITE.test(rest)) return "";
    return this.started ? (this.blank + rest).trimEnd() : rest.trim();
  }
}

// --- text in blocks ------------------------------------------------------------------------------

/** A text growing at its end, cut into blocks as `textBlocks` cuts it, the last one open. */
export class GrowingBlocks {
  /** blocks that keep their text from now on (the array only grows) */
  readonly settled: string[] = [];
  open = "";
  /** whether a character other than white space was added */
  hasText = false;

  push(text: string): void {
    if (text === "") return;
    if (!this.hasText && NOT_WHITE.test(text)) this.hasText = true;
    this.open += text;
    if (this.open.length <= 2 * BLOCK_CHARS) return;
    const limit = boldSafeEnd(this.open);
    const blocks = textBlocks(this.open.slice(0, limit));
    if (blocks.length < 2) return;
    const last = blocks.pop() as string;
    this.settled.push(...blocks);
    this.open = last + this.open.slice(limit);
  }

  /** Takes `n` characters off the end. */
  dropEnd(n: number): void {
    if (n <= this.open.length) {
      this.open = this.open.slice(0, this.open.length - n);
      return;
    }
    const text = this.text();
    this.settled.length = 0;
    this.open = "";
    this.push(text.slice(0, text.length - n));
  }

  isEmpty(): boolean {
    return this.open === "" && this.settled.length === 0;
  }

  text(): string {
    return this.settled.join("") + this.open;
  }
}

const BOLD = /\*\*[^*]+\*\*/g;

// Where a text may be cut without cutting through a bold run that later text may still close:
// before its last pair of stars when nothing but one star at the very end follows it, unless
// that pair closes a run.
function boldSafeEnd(text: string): number {
  const pair = text.lastIndexOf("**");
  if (pair < 0) return text.length;
  const star = text.indexOf("*", pair + 2);
  if (star >= 0 && star !== text.length - 1) return text.length;
  for (const m of text.matchAll(BOLD)) if (m.index + m[0].length === pair + 2) return pair + 2;
  return pair;
}

// how many characters at the end make a run of blank lines (the pattern TRAILING_BREAKS finds)
function trailingBreaks(b: GrowingBlocks): number {
  let n = 0;
  let cut = 0;
  for (const s of [b.open, ...[...b.settled].reverse()]) {
    for (let i = s.length - 1; i >= 0; i--) {
      const c = s[i];
      if (c === "\n") cut = ++n;
      else if (c === " " || c === "\t") n++;
      else return cut;
    }
  }
  return cut;
}

// --- the segments ----------------------------------------------------------------------------------

/** A segment as drawn; a text's blocks keep their strings from update to update. */
export type Part =
  | { kind: "text"; blocks: GrowingBlocks; tail: string }
  | { kind: "code"; language: string | null; body: string }
  | { kind: "tool"; info: string; body: string };

const FENCE = "```";
const LEADING_BREAKS = /^(?:[ \t]*\n)+/;
const TRAILING_BREAKS = /(?:\n[ \t]*)+$/;

const blockOf = (info: string, body: string): Part =>
  info.startsWith("tool:") ? { kind: "tool", info, body } : { kind: "code", language: info === "" ? null : info, body };

const textPart = (tail: string): Part => ({ kind: "text", blocks: new GrowingBlocks(), tail });

/**
 * A message's segments as drawn, fed with its text piece by piece (`push`) and read with
 * `parts()`. For an answer the tag filter comes first.
 */
export class GrowingContent {
  private readonly filter: TagFilter | null;
  /** parts that no later text changes */
  private readonly done: Part[] = [];
  /** how many segments, as `segmentText` counts them, lie before the open end */
  private count = 0;
  /** the text segment being written (its index is `count`), or null */
  private current: GrowingBlocks | null = null;
  /** after a block, white space at the text's start, held until something else comes */
  private lead = "";
  private leadDone = false;
  /** up to two backticks at the end of the text, which a third would make a fence */
  private carry = "";
  /** from a fence that has not closed yet to the end */
  private pending = "";
  /** the text segment before the pending fence as drawn when a block follows it (worked out once) */
  private closedCurrent: Part | null | undefined;
  private taken = 0;

  constructor(answer: boolean) {
    this.filter = answer ? new TagFilter() : null;
  }

  /** The characters fed so far. */
  get length(): number {
    return this.taken;
  }

  push(piece: string): void {
    this.taken += piece.length;
    if (this.filter === null) return this.add(piece);
    this.filter.push(piece);
    for (const p of this.filter.take()) this.add(p);
  }

  // shown text that no later piece changes
  private add(text: string): void {
    if (this.pending !== "") {
      this.pending += text;
      return this.settle();
    }
    const joined = this.carry + text;
    this.carry = "";
    const at = joined.indexOf(FENCE);
    if (at < 0) {
      let ticks = 0;
      while (ticks < 2 && joined[joined.length - 1 - ticks] === "`") ticks++;
      this.toText(joined.slice(0, joined.length - ticks));
      this.carry = joined.slice(joined.length - ticks);
      return;
    }
    this.toText(joined.slice(0, at));
    this.pending = joined.slice(at);
    this.closedCurrent = undefined;
    this.settle();
  }

  // a fence closes at the first fence after its info line's line feed: the block is settled
  private settle(): void {
    const nl = this.pending.indexOf("\n", 3);
    if (nl < 0) return;
    const close = this.pending.indexOf(FENCE, nl + 1);
    if (close < 0) return;
    const block = blockOf(this.pending.slice(3, nl).trim(), this.pending.slice(nl + 1, close).replace(/\s+$/, ""));
    const before = this.closeCurrent();
    if (before) this.done.push(before);
    this.done.push(block);
    this.count++;
    const rest = this.pending.slice(close + 3);
    this.pending = "";
    if (rest !== "") this.add(rest);
  }

  private toText(text: string): void {
    if (text === "") return;
    if (this.current === null) {
      this.current = new GrowingBlocks();
      this.lead = "";
      // the first segment keeps its start; one after a block loses its blank lines there
      this.leadDone = this.count === 0;
    }
    if (this.leadDone) return this.current.push(text);
    this.lead += text;
    if (!/[^ \t\n]/.test(text)) return;
    this.current.push(this.lead.replace(LEADING_BREAKS, ""));
    this.lead = "";
    this.leadDone = true;
  }

  // the text segment being written as drawn once a block follows it; it is done with
  private closeCurrent(): Part | null {
    const c = this.current;
    if (c === null) return null;
    const index = this.count;
    this.current = null;
    this.count++;
    // only white space after a block: not drawn
    if (!this.leadDone) return null;
    const cut = trailingBreaks(c);
    if (cut > 0) c.dropEnd(cut);
    if (c.isEmpty() || (index > 0 && !c.hasText)) return null;
    return { kind: "text", blocks: c, tail: "" };
  }

  /** The segments as drawn now: the settled ones (the same objects as before) and the open end's. */
  parts(): Part[] {
    const out = [...this.done];
    const shownTail = this.filter ? this.filter.tail() : "";
    if (this.pending === "") {
      this.lastText(out, this.carry + shownTail);
      return out;
    }
    // an unclosed fence: the whole-text cut of the open end decides (it holds no settled text)
    const segments = segmentText(this.pending + shownTail);
    if (segments[0].kind === "text") {
      // the fence closes nowhere: it is text, the end of the text being written
      this.lastText(out, segments[0].text);
      return out;
    }
    let index = this.count;
    if (this.current !== null) {
      if (this.closedCurrent === undefined) this.closedCurrent = this.closedForm();
      if (this.closedCurrent) out.push(this.closedCurrent);
      index++;
    }
    const total = index + segments.length;
    segments.forEach((s, k) => {
      const i = index + k;
      if (s.kind !== "text") return out.push(s);
      let text = s.text;
      if (i > 0) text = text.replace(LEADING_BREAKS, "");
      if (i < total - 1) text = text.replace(TRAILING_BREAKS, "");
      if (text !== "" && (i === total - 1 || i === 0 || text.trim() !== "")) out.push(textPart(text));
    });
    return out;
  }

  // the text being written, followed by a block of the open end (its blocks do not change)
  private closedForm(): Part | null {
    const c = this.current as GrowingBlocks;
    if (!this.leadDone) return null;
    const cut = trailingBreaks(c);
    let blocks = c;
    if (cut > 0) {
      blocks = new GrowingBlocks();
      blocks.push(c.text());
      blocks.dropEnd(cut);
    }
    if (blocks.isEmpty() || (this.count > 0 && !blocks.hasText)) return null;
    return { kind: "text", blocks, tail: "" };
  }

  // the last segment, a text: the one being written with `tail` after it
  private lastText(out: Part[], tail: string): void {
    const c = this.current;
    if (c === null) {
      const text = this.count > 0 ? tail.replace(LEADING_BREAKS, "") : tail;
      if (text !== "") out.push(textPart(text));
      return;
    }
    if (!this.leadDone) {
      const text = (this.lead + tail).replace(LEADING_BREAKS, "");
      if (text !== "") out.push({ kind: "text", blocks: c, tail: text });
      return;
    }
    out.push({ kind: "text", blocks: c, tail });
  }
}

/** The parts as plain segments (whole texts), for comparing with the whole-text cut. */
export function partSegments(parts: readonly Part[]): Segment[] {
  return parts.map((p) => (p.kind === "text" ? { kind: "text", text: p.blocks.text() + p.tail } : p));
}
