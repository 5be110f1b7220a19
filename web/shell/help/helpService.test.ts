// The help content in the local database: seeding at the open on the rig's real SQLite, and the
// reads and searches of the help view.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installBridge } from "@/test/bridge";
import { openMainWindow, openWindow, rawDb, tempDataDir, type TestWindow } from "@/test/helpers";
import { createLegacyDatabase } from "@/test/legacySchema";

let data: ReturnType<typeof tempDataDir>;
let windows: TestWindow[];

beforeEach(() => {
  data = tempDataDir();
  windows = [];
});

afterEach(async () => {
  for (const w of windows) await w.bridge.close();
  installBridge(undefined);
  data.remove();
});

type Help = typeof import("./helpService");

/** A main window and its own instance of the help service. */
async function open(): Promise<TestWindow & { help: Help }> {
  const w = await openMainWindow({ dataDir: data.dir });
  windows.push(w);
  return Object.assign(w, { help: await import("./helpService") });
}

function rows(sql: string): unknown[] {
  const db = rawDb(data.dbPath);
  try {
    return db.prepare(sql).all();
  } finally {
    db.close();
  }
}

const counts = () =>
  rows(
    "SELECT (SELECT COUNT(*) FROM help_articles WHERE lang = 'en') AS en, (SELECT COUNT(*) FROM help_articles WHERE lang = 'nb') AS nb, (SELECT COUNT(*) FROM help_faq WHERE lang = 'en') AS faqEn, (SELECT COUNT(*) FROM help_faq WHERE lang = 'nb') AS faqNb",
  )[0];

/** A database file made by an open, then changed directly before the program opens it again. */
async function prepared(change: (db: ReturnType<typeof rawDb>) => void): Promise<void> {
  const first = await openWindow({ dataDir: data.dir, label: "main" });
  await first.run(() => first.db.getDb());
  await first.bridge.close();
  const db = rawDb(data.dbPath);
  try {
    change(db);
  } finally {
    db.close();
  }
}

describe("seeding the help content", () => {
  it("a new database gets the 24 articles and 10 answers of each language", async () => {
    const w = await open();
    await w.db.getDb();
    expect(counts()).toEqual({ en: 24, nb: 24, faqEn: 10, faqNb: 10 });
    expect(
      rows("SELECT id, category, sort_order, icon FROM help_articles WHERE id LIKE '%quickchat%' ORDER BY id"),
    ).toEqual([
      { id: "help-en-quickchat-1000", category: "quickchat", sort_order: 1000, icon: "zap" },
      { id: "help-nb-quickchat-1000", category: "quickchat", sort_order: 1000, icon: "zap" },
    ]);
    expect(rows("SELECT question FROM help_faq WHERE id = 'faq-nb-30'")).toEqual([
      { question: "Hvordan får jeg flere kreditter?" },
    ]);
  });

  it("a database with English rows only gets the Norwegian ones; an edited English row stays edited", async () => {
    await prepared((db) => {
      db.exec("DELETE FROM help_articles WHERE lang = 'nb'; DELETE FROM help_faq WHERE lang = 'nb'");
      db.exec("UPDATE help_articles SET title = 'Edited here' WHERE id = 'help-en-chat-200'");
      db.exec("DELETE FROM help_articles WHERE id = 'help-en-lab-600'");
    });
    const w = await open();
    await w.db.getDb();
    // the missing English article comes back too: every built-in row whose id is missing is added
    expect(counts()).toEqual({ en: 24, nb: 24, faqEn: 10, faqNb: 10 });
    expect(rows("SELECT title FROM help_articles WHERE id = 'help-en-chat-200'")).toEqual([{ title: "Edited here" }]);
  });

  it("a database with one article of each language gets nothing, even where built-in rows are missing", async () => {
    await prepared((db) => {
      db.exec("DELETE FROM help_articles WHERE id NOT IN ('help-en-chat-200', 'help-nb-lab-610')");
      db.exec("DELETE FROM help_faq");
    });
    const w = await open();
    await w.db.getDb();
    expect(counts()).toEqual({ en: 1, nb: 1, faqEn: 0, faqNb: 0 });
  });

  it("a statement that fails makes the database open fail", async () => {
    await prepared((db) => {
      db.exec("DELETE FROM help_articles WHERE lang = 'nb'");
      db.exec(
        "CREATE TRIGGER no_help BEFORE INSERT ON help_articles BEGIN SELECT RAISE(ABORT, 'help rows refused'); END",
      );
    });
    const w = await open();
    await expect(w.db.getDb()).rejects.toMatch(/help rows refused/);
  });

  it("an older database is brought up to date and then seeded", async () => {
    createLegacyDatabase(data.dbPath, "1.0.0");
    const w = await open();
    await w.db.getDb();
    expect(counts()).toEqual({ en: 24, nb: 24, faqEn: 10, faqNb: 10 });
  });

  it("two windows opening a new database at once leave one set", async () => {
    const main = await openWindow({ dataDir: data.dir, label: "main" });
    const quick = await openWindow({ dataDir: data.dir, label: "quickchat", program: main.bridge.program });
    windows.push(main, quick);
    await Promise.all([main.run(() => main.db.getDb()), quick.run(() => quick.db.getDb())]);
    expect(counts()).toEqual({ en: 24, nb: 24, faqEn: 10, faqNb: 10 });
    expect(rows("SELECT COUNT(DISTINCT id) AS ids, COUNT(*) AS n FROM help_articles")).toEqual([{ ids: 48, n: 48 }]);
  });
});

describe("reading and searching", () => {
  it("the categories come in the order of their first article", async () => {
    const { help } = await open();
    expect(await help.getHelpCategories("en")).toEqual([
      "getting-started",
      "chat",
      "models",
      "savings",
      "knowledge-base",
      "lab",
      "analytics",
      "settings",
      "profile",
      "quickchat",
      "troubleshooting",
    ]);
  });

  it("articles and answers of a language come in their sort order", async () => {
    const { help } = await open();
    const articles = await help.getHelpArticles("nb");
    expect(articles.map((a) => a.sort_order)).toEqual([...articles.map((a) => a.sort_order)].sort((a, b) => a - b));
    expect(articles.every((a) => a.lang === "nb")).toBe(true);
    expect((await help.getHelpFaqs("en")).map((f) => f.sort_order)).toEqual([10, 20, 30, 40, 50, 60, 70, 80, 90, 100]);
    expect(await help.getHelpArticles("de")).toEqual([]);
  });

  it.each([
    ["_ (one character) matches every article", "en", "_"],
    ["% matches every article", "nb", "%"],
  ])("search: %s", async (_what, lang, query) => {
    const { help } = await open();
    expect(await help.searchHelpArticles(lang, query)).toHaveLength(24);
  });

  it("search folds the case of ASCII letters only", async () => {
    const { help } = await open();
    const ids = async (lang: string, q: string) => (await help.searchHelpArticles(lang, q)).map((a) => a.id);
    const quickchat = await ids("en", "quickchat");
    expect(quickchat).toContain("help-en-quickchat-1000");
    expect(await ids("en", "QUICKCHAT")).toEqual(quickchat);
    const again = await ids("nb", "på nytt");
    expect(again.length).toBeGreaterThan(0);
    expect(await ids("nb", "PÅ NYTT")).toEqual([]);
    expect(await ids("nb", "på NYTT")).toEqual(again);
    expect(await ids("en", "zzqx")).toEqual([]);
  });

  it("searches look at titles and bodies of articles, questions and answers of the FAQ", async () => {
    const { help } = await open();
    expect((await help.searchHelpArticles("en", "Recall Badge")).map((a) => a.id)).toContain("help-en-chat-220");
    expect((await help.searchHelpArticles("en", "12 rem")).map((a) => a.id)).toEqual(["help-en-getting-started-120"]);
    expect((await help.searchHelpFaqs("en", "macOS")).map((f) => f.id)).toEqual(["faq-en-100"]);
    expect((await help.searchHelpFaqs("en", "varn-halcor")).map((f) => f.id)).toEqual(["faq-en-50"]);
    expect(await help.searchHelpFaqs("nb", "varn-halcor")).toHaveLength(1);
  });

  it("a database error reaches the caller", async () => {
    const w = await open();
    await (await w.db.getDb()).execute("DROP TABLE help_faq");
    await expect(w.help.getHelpFaqs("en")).rejects.toMatch(/no such table/);
    await expect(w.help.searchHelpFaqs("en", "x")).rejects.toMatch(/no such table/);
  });
});
