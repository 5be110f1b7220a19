// The renderer's growing cut against the whole-text cut: for answers fed piece by piece, with a
// cut at every place (inside a fence and its info string, inside bold, inside a tag line the
// filter removes, between CR and LF, inside a surrogate pair), the drawn segments after every
// piece are those of the whole text so far; settled parts keep their objects; long texts are cut
// into blocks that never cut a bold run or a surrogate pair.
import { describe, expect, it } from "vitest";
import { stripOrvekTags } from "@/store/chatStore";
import { boldRuns, segmentText, shownSegments } from "./segments";
import { GrowingContent, partSegments, type Part } from "./growingContent";

const whole = (text: string, answer: boolean) => shownSegments(segmentText(answer ? stripOrvekTags(text) : text));

/** Feeds `pieces` and checks the segments after each one; answers the parts after the last. */
function feed(pieces: readonly string[], answer = true): Part[] {
  const g = new GrowingContent(answer);
  let text = "";
  let parts: Part[] = [];
  for (const p of pieces) {
    g.push(p);
    text += p;
    parts = g.parts();
    expect(partSegments(parts), JSON.stringify(text)).toEqual(whole(text, answer));
  }
  return parts;
}

const ANSWERS: [string, string][] = [
  ["plain text", "Hello, world. A second sentence."],
  ["a fence with an info string", "Before\n```typescript\nconst a = 1;\n```\nAfter"],
  ["a tool block and a code block", 'Intro\n\n```tool:read_file\n{"args":{"p":1}}\n```\n\n```\nx\n```\ntail'],
  ["a fence closed on its own line", "```js const a```b\nc"],
  ["a fence closed on its own line, blank lines after it", "```a```\n\n b\n\n"],
  ["an unclosed fence", "text ```py\nprint(1)\nstill going"],
  ["two unclosed fences in a row", "a ```b ```c\nd ```"],
  ["four backticks", "````\nx\n````\ny"],
  ["bold runs", "some **bold** and **more bold** and ** not* and **open"],
  ["tag lines", "[CTX] hidden\nshown\n  [RECALL] also hidden\nend [FACTS] kept\n[CTXY] kept"],
  ["a tag after a carriage return", "line\r[ROUTE] gone\nnext\r\n[CACHE]\n"],
  ["line breaks", "a\r\n\r\n\r\nb\n\n\n\nc\r\rd\n \n\n\ne"],
  ["blank ends", "  \n\n  start\n\n```\ncode\n```\n\n   \n\n```\nmore\n```\n \n end  \n\n"],
  ["surrogate pairs", "😀 a 😀\n```😀\n😀\n```\n😀"],
  ["a tag line at the very end", "text\n[MEMORY] going"],
  ["only white space", " \n\t\n "],
  ["text between blocks that is only breaks", "```\na\n```\n\n\n```\nb\n```"],
];

describe("the growing cut equals the whole text's", () => {
  it.each(ANSWERS)("%s: one character at a time", (_, text) => {
    feed([...text]);
    feed(text.split(""), false);
  });

  it.each(ANSWERS)("%s: cut in two at every place", (_, text) => {
    for (let at = 1; at < text.length; at++) {
      feed([text.slice(0, at), text.slice(at)]);
      feed([text.slice(0, at), text.slice(at)], false);
    }
  });

  it("holds for random texts of the characters that matter, in random pieces", () => {
    // a fixed sequence, so that a failure is seen again
    let seed = 7;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
    const alphabet = ["`", "`", "`", "\n", "\r", " ", "\t", "*", "*", "a", "b", "[CTX]", "[", "tool:", "😀", "\u2028"];
    for (let round = 0; round < 300; round++) {
      let text = "";
      const n = 5 + Math.floor(random() * 60);
      for (let i = 0; i < n; i++) text += alphabet[Math.floor(random() * alphabet.length)];
      const pieces: string[] = [];
      for (let at = 0; at < text.length;) {
        const len = 1 + Math.floor(random() * 6);
        pieces.push(text.slice(at, at + len));
        at += len;
      }
      feed(pieces, round % 2 === 0);
    }
  });
});

describe("a long answer", () => {
  const line = (i: number) => `Line ${i} with **some bold** words and a 😀, going on and on.\n`;

  it("keeps its settled parts and blocks as they were while it grows", () => {
    const g = new GrowingContent(true);
    g.push("Start\n```js\nlet a;\n```\n");
    const before = g.parts();
    for (let i = 0; i < 2000; i++) g.push(line(i));
    const after = g.parts();
    // the text segment and the code block before the growing text are the same objects
    expect(after[0]).toBe(before[0]);
    expect(after[1]).toBe(before[1]);
    const last = after.at(-1)!;
    if (last.kind !== "text") throw new Error("the growing end is text");
    const settled = [...last.blocks.settled];
    expect(settled.length).toBeGreaterThan(20);
    g.push(line(2000));
    const grown = g.parts().at(-1)!;
    if (grown.kind !== "text") throw new Error("the growing end is text");
    expect(grown.blocks.settled.slice(0, settled.length)).toEqual(settled);
  });

  it("cuts blocks that never split a bold run or a surrogate pair, also when a run closes later", () => {
    const g = new GrowingContent(false);
    let text = "";
    // a run that opens just before a block would be cut and closes in the next piece
    const pieces = [..."x ".repeat(5000).split("x "), "**a run that", " closes later** and 😀"].filter(Boolean);
    for (const p of [...pieces, "x ".repeat(3000), "**" + "y".repeat(9000), "**", " end"]) {
      g.push(p);
      text += p;
    }
    const last = g.parts()[0];
    if (last.kind !== "text") throw new Error("text");
    const blocks = [...last.blocks.settled, last.blocks.open];
    expect(blocks.join("")).toBe(text);
    expect(blocks.length).toBeGreaterThan(3);
    expect(blocks.flatMap((b) => boldRuns(b)).filter((r) => r.bold)).toEqual(boldRuns(text).filter((r) => r.bold));
    for (const b of blocks)
      expect(b.charCodeAt(b.length - 1) >= 0xd800 && b.charCodeAt(b.length - 1) <= 0xdbff).toBe(false);
  });
});
