// Long texts are drawn in blocks of about 4,096 characters, so that while an answer streams only
// its last block changes and the earlier ones are left as they are. A cut falls after a line break
// or a space near the block's length where there is one, never inside a bold run and never
// between the two halves of a surrogate pair. Blocks that end with a line break close a
// paragraph of their own (`lineGroups`): the web view lays out only the paragraph that changed.

export const BLOCK_CHARS = 4096;

// how far back from a block's length a line break or space is looked for
const LOOK_BACK = 512;

const BOLD = /\*\*[^*]+\*\*/g;

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;

/** The text cut into consecutive blocks; joined, they give the text again. */
export function textBlocks(text: string, size = BLOCK_CHARS, keepBold = true): string[] {
  if (text.length <= size) return [text];
  // bold runs as [start, end) pairs, in order
  const runs: number[] = [];
  if (keepBold) for (const m of text.matchAll(BOLD)) runs.push(m.index, m.index + m[0].length);
  let run = 0;
  const out: string[] = [];
  const back = Math.min(LOOK_BACK, size >> 1);
  let start = 0;
  while (text.length - start > size) {
    const target = start + size;
    let cut = text.lastIndexOf("\n", target - 1) + 1;
    if (cut <= target - back) cut = text.lastIndexOf(" ", target - 1) + 1;
    if (cut <= target - back) cut = target;
    if (isHighSurrogate(text.charCodeAt(cut - 1))) cut++;
    while (run < runs.length && runs[run + 1] <= cut) run += 2;
    if (run < runs.length && runs[run] < cut) {
      // inside a bold run: before it, or after it when it begins the block
      cut = runs[run] > start ? runs[run] : runs[run + 1];
    }
    out.push(text.slice(start, cut));
    start = cut;
  }
  out.push(text.slice(start));
  return out;
}

/**
 * The blocks of `text`, which has grown from `before` (cut into `beforeBlocks`): the same blocks
 * as `textBlocks(text)`, found by cutting again only from the last block on. A bold run that
 * closes in the new text and opened before that block makes it cut the whole text again.
 */
export function grownBlocks(
  before: string,
  beforeBlocks: readonly string[],
  text: string,
  size = BLOCK_CHARS,
  keepBold = true,
): string[] {
  if (beforeBlocks.length < 2 || text.length < before.length || !text.startsWith(before))
    return textBlocks(text, size, keepBold);
  const from = before.length - beforeBlocks[beforeBlocks.length - 1].length;
  // A bold run across `from` has no star inside, so it would close at the first star after
  // `from`: when that star lies in the old text, so did the run, and the old cuts avoided it.
  if (keepBold && text.indexOf("*", from) >= before.length - 1 && text.lastIndexOf("*", from - 1) >= 0)
    return textBlocks(text, size, keepBold);
  return [...beforeBlocks.slice(0, -1), ...textBlocks(text.slice(from), size, keepBold)];
}

/**
 * Consecutive blocks gathered into paragraphs, each ending after a block that ends with a line
 * break (or at the text's end). Drawn as block boxes one under another they look exactly like the
 * whole text in one run: a line break at a box's end starts no line of its own.
 */
export function lineGroups(blocks: readonly string[]): string[][] {
  const out: string[][] = [];
  let group: string[] = [];
  for (const b of blocks) {
    group.push(b);
    if (b.endsWith("\n")) {
      out.push(group);
      group = [];
    }
  }
  if (group.length > 0) out.push(group);
  return out;
}
