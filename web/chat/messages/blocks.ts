// Long texts are drawn in blocks of about 4,096 characters, so that while an answer streams only
// its last block changes and the earlier ones are left as they are. A cut falls after a line break
// or a space near the block's length where there is one, never inside a bold run and never
// between the two halves of a surrogate pair.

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
