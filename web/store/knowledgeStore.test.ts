// The knowledge store on a real database (the user's rows, pinned only when stored as 1) and the
// pinned context within its character budget.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { KnowledgeDoc } from "@/lib/records";
import { installBridge } from "../test/bridge";
import { captureConsole, openMainWindow, rawDb, tempDataDir, type TestWindow } from "../test/helpers";

let data: ReturnType<typeof tempDataDir>;
let w: TestWindow;
let mod: typeof import("./knowledgeStore");
const store = () => mod.useKnowledgeStore.getState();

beforeEach(async () => {
  data = tempDataDir();
  w = await openMainWindow({ dataDir: data.dir });
  await w.persistence.saveSetting("USER_ID", "u1");
  mod = await import("./knowledgeStore");
});

afterEach(async () => {
  await w.bridge.close();
  installBridge(undefined);
  data.remove();
});

const doc = (id: string, content: string, pinned = true, filename = id + ".md"): KnowledgeDoc => ({
  id,
  filename,
  content,
  pinned,
  createdAt: "2025-01-0" + (id.length % 9) + "T00:00:00.000Z",
});

function rows() {
  const db = rawDb(data.dbPath);
  try {
    return db.prepare("SELECT id, pinned, user_id FROM knowledge_docs ORDER BY id").all();
  } finally {
    db.close();
  }
}

describe("knowledge store", () => {
  it("stores, toggles and removes the user's documents and loads them back newest first", async () => {
    await store().addDocument({ ...doc("a", "alpha", false), createdAt: "2025-01-01T00:00:00.000Z" });
    await store().addDocument({ ...doc("b", "beta", false), createdAt: "2025-01-02T00:00:00.000Z" });
    await store().togglePinned("a");
    expect(store().documents.map((d) => [d.id, d.pinned])).toEqual([
      ["b", false],
      ["a", true],
    ]);
    expect(rows()).toEqual([
      { id: "a", pinned: 1, user_id: "u1" },
      { id: "b", pinned: 0, user_id: "u1" },
    ]);
    // a stored value other than 1 does not count as pinned
    const db = rawDb(data.dbPath);
    db.prepare(
      "INSERT INTO knowledge_docs (id, filename, content, pinned, created_at, user_id) VALUES (?,?,?,?,?,?)",
    ).run("c", "c.md", "gamma", 2, "2025-01-03T00:00:00.000Z", "u1");
    db.prepare(
      "INSERT INTO knowledge_docs (id, filename, content, pinned, created_at, user_id) VALUES (?,?,?,?,?,?)",
    ).run("z", "z.md", "someone else's", 1, "2025-01-04T00:00:00.000Z", "u2");
    db.close();
    await store().removeDocument("b");
    mod.useKnowledgeStore.setState({ documents: [] });
    await store().loadDocuments();
    expect(store().documents.map((d) => [d.id, d.pinned])).toEqual([
      ["c", false],
      ["a", true],
    ]);
    expect(store().getPinnedContent()).toBe("[a.md]\nalpha");
    store().resetForLogout();
    expect(store()).toMatchObject({ documents: [], isLoading: false });
  });

  it("keeps the list when loading fails", async () => {
    mod.useKnowledgeStore.setState({ documents: [doc("k", "kept")] });
    w.bridge.program.sql.invoke = async () => {
      throw "database is locked";
    };
    const c = captureConsole();
    try {
      await store().loadDocuments();
    } finally {
      c.restore();
    }
    expect(store().documents.map((d) => d.id)).toEqual(["k"]);
    expect(store().isLoading).toBe(false);
    expect(c.lines).toContain("Failed to load knowledge docs: database is locked");
  });
});

describe("pinned content", () => {
  const sep = "\n\n---\n\n";
  const cases: { name: string; docs: KnowledgeDoc[]; budget: number; expected: string }[] = [
    { name: "nothing pinned", docs: [doc("a", "x", false)], budget: 100, expected: "" },
    {
      name: "all fit, in list order, unpinned left out",
      docs: [doc("a", "one"), doc("b", "skip", false), doc("c", "three")],
      budget: 100,
      expected: "[a.md]\none" + sep + "[c.md]\nthree",
    },
    {
      // room 100 - 10 - 7 = 83 for "[b.md]\n" (7) + 100 characters: cut to 83 - 7 - 40 = 36
      name: "the document that does not fit is cut and the rest omitted",
      docs: [doc("a", "abc"), doc("b", "y".repeat(100)), doc("c", "never")],
      budget: 100,
      expected:
        "[a.md]\nabc" +
        sep +
        "[b.md]\n" +
        "y".repeat(36) +
        "\n[…truncated at 36 characters]" +
        sep +
        "[Pinned knowledge truncated — remaining 2 document(s) omitted entirely.]",
    },
    {
      // 7 + 70 = 77 used; room 100 - 77 - 7 = 16, not above 7 + 20
      name: "no room left for the next header",
      docs: [doc("a", "z".repeat(70)), doc("b", "b"), doc("c", "c")],
      budget: 100,
      expected:
        "[a.md]\n" +
        "z".repeat(70) +
        sep +
        `[Pinned knowledge truncated — 2 more document(s) did not fit within the ${(100).toLocaleString()}-character pinned-context limit.]`,
    },
    // "[b.md]\n" is a header of 7: a room of 27 is header + 20, 28 header + 21, 46 header + 39
    {
      name: "a room of exactly header + 20 takes nothing more",
      docs: [doc("a", "z".repeat(59)), doc("b", "bb")],
      budget: 100,
      expected:
        "[a.md]\n" +
        "z".repeat(59) +
        sep +
        `[Pinned knowledge truncated — 1 more document(s) did not fit within the ${(100).toLocaleString()}-character pinned-context limit.]`,
    },
    ...[58, 40].map((first) => ({
      name: `a room of header + ${100 - 7 - 7 - first - 7} keeps the header and none of the text`,
      docs: [doc("a", "z".repeat(first)), doc("b", "y".repeat(50))],
      budget: 100,
      expected:
        "[a.md]\n" +
        "z".repeat(first) +
        sep +
        "[b.md]\n\n[…truncated at 0 characters]" +
        sep +
        "[Pinned knowledge truncated — remaining 1 document(s) omitted entirely.]",
    })),
    {
      name: "a document that fills the room exactly goes whole, with no note",
      docs: [doc("a", "z".repeat(40)), doc("b", "y".repeat(39))],
      budget: 100,
      expected: "[a.md]\n" + "z".repeat(40) + sep + "[b.md]\n" + "y".repeat(39),
    },
  ];
  it.each(cases)("$name", ({ docs, budget, expected }) => {
    expect(mod.pinnedContent(docs, budget)).toBe(expected);
  });

  it("holds 200,000 characters of documents by default", () => {
    const big = doc("big", "q".repeat(250_000));
    const text = mod.pinnedContent([big]);
    const kept = 200_000 - "[big.md]\n".length - 40;
    expect(text).toBe(
      "[big.md]\n" +
        "q".repeat(kept) +
        `\n[…truncated at ${kept.toLocaleString()} characters]` +
        sep +
        "[Pinned knowledge truncated — remaining 1 document(s) omitted entirely.]",
    );
  });
});
