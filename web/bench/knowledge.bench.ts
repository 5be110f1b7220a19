// Figures of the pinned context that every chat request builds from memory: 20 pinned documents
// of 1,000,000 characters each, cut to the 200,000-character budget.
// Run: npm run bench (prints the figures; nothing here asserts a time)
import { describe, it } from "vitest";
import type { KnowledgeDoc } from "@/chat/records";
import { pinnedContent } from "@/store/knowledgeStore";

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

describe("knowledge base", () => {
  it("pinned context over 20 pinned documents of 1 MB", () => {
    const docs: KnowledgeDoc[] = Array.from({ length: 20 }, (_, i) => ({
      id: "d" + i,
      filename: `dokument-${i}.txt`,
      content: String.fromCharCode(97 + i).repeat(1_000_000),
      pinned: true,
      createdAt: new Date(Date.UTC(2026, 0, 1 + i)).toISOString(),
    }));
    const times: number[] = [];
    let length = 0;
    for (let i = 0; i < 200; i++) {
      const t0 = performance.now();
      length = pinnedContent(docs).length;
      times.push(performance.now() - t0);
    }
    console.log(
      `pinned context, 20 pinned documents of 1,000,000 characters (200 runs): median ${median(times).toFixed(3)} ms, max ${Math.max(...times).toFixed(3)} ms, ${length} characters`,
    );
  });
});
