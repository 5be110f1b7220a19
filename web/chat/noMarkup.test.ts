// Answers, headers and stored rows reach the chat's screens as text: no module under chat/ may
// hand a string to the web view as markup.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

const CHAT = import.meta.dirname + "/";
// spelt in pieces so that this file does not find itself
const FORBIDDEN = ["dangerously" + "SetInnerHTML", "inner" + "HTML", "outer" + "HTML", "insertAdjacent" + "HTML"];

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? sources(join(dir, e.name)) : /\.(ts|tsx)$/.test(e.name) ? [join(dir, e.name)] : [],
  );
}

function markupUses(text: string): string[] {
  return FORBIDDEN.filter((word) => text.includes(word));
}

describe("no markup from strings under chat/", () => {
  it("finds each forbidden name", () => {
    for (const word of FORBIDDEN) expect(markupUses(`<div ${word}={x} />`)).toEqual([word]);
  });

  it("no chat module uses one", () => {
    const files = sources(CHAT);
    expect(files.length).toBeGreaterThan(10);
    const found = files.flatMap((f) => markupUses(readFileSync(f, "utf8")).map((w) => `${f.slice(CHAT.length)}: ${w}`));
    expect(found).toEqual([]);
  });
});
