// The built-in rows at the end of every database open: written at the first open, left alone by
// an open of the same build (their state read within the open's one call), and written again when the stored rows are not what this
// build leaves (another build's version, a disabled or deleted seeded row, a retired row enabled,
// a language of the help missing).
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installBridge } from "./bridge";
import { openWindow, rawDb, tempDataDir, type TestWindow } from "./helpers";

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

const SEEDED_TABLES = /help_articles|help_faq|lab_test_definitions/;

/**
 * Opens the database in a fresh window; answers the statements the open ran on the seeded tables
 * besides the schema's batch, and how many calls the open made after its load.
 */
async function openAgain() {
  const w = await openWindow({ dataDir: data.dir, label: "main" });
  windows.push(w);
  await w.run(() => w.db.getDb());
  const sql = w.bridge.calls.filter((c) => c.cmd.startsWith("plugin:sql|") && typeof c.args.query === "string");
  // the schema's batch (connection settings and CREATE … IF NOT EXISTS) names every table
  const touching = sql.filter(
    (c) => SEEDED_TABLES.test(String(c.args.query)) && !/^\s*PRAGMA/.test(String(c.args.query)),
  );
  return {
    writes: touching.filter((c) => c.cmd === "plugin:sql|execute").length,
    reads: touching.filter((c) => c.cmd !== "plugin:sql|execute").length,
    calls: w.bridge.calls.filter((c) => c.cmd.startsWith("plugin:sql|") && c.cmd !== "plugin:sql|load").length,
  };
}

function raw<T>(work: (db: ReturnType<typeof rawDb>) => T): T {
  const db = rawDb(data.dbPath);
  try {
    return work(db);
  } finally {
    db.close();
  }
}

const tables = () =>
  raw((db) => ({
    lab: (db.prepare("SELECT COUNT(*) AS n FROM lab_test_definitions WHERE enabled = 1").get() as { n: number }).n,
    articles: (db.prepare("SELECT COUNT(*) AS n FROM help_articles").get() as { n: number }).n,
    faq: (db.prepare("SELECT COUNT(*) AS n FROM help_faq").get() as { n: number }).n,
    marker: (
      db.prepare("SELECT value FROM settings WHERE key = 'SEED_CONTENT_VERSION'").get() as { value: string } | undefined
    )?.value,
  }));

describe("seeding the built-in rows", () => {
  it("writes them at the first open; the next open of the same build is one call, writing nothing", async () => {
    const first = await openAgain();
    expect(first.writes).toBeGreaterThan(9 + 48);
    const seeded = tables();
    expect(seeded).toMatchObject({ lab: 9, articles: 48, faq: 20 });
    expect(seeded.marker).toMatch(/ lab=9 help=24\/24$/);

    const second = await openAgain();
    expect(second).toEqual({ writes: 0, reads: 0, calls: 1 });
    expect(tables()).toEqual(seeded);
  });

  it.each([
    [
      "another build's version",
      "UPDATE settings SET value = 'older lab=9 help=24/24' WHERE key = 'SEED_CONTENT_VERSION'",
    ],
    ["no version stored", "DELETE FROM settings WHERE key = 'SEED_CONTENT_VERSION'"],
    ["a seeded lab row disabled", "UPDATE lab_test_definitions SET enabled = 0 WHERE id = 'token-estimate'"],
    ["a seeded lab row deleted", "DELETE FROM lab_test_definitions WHERE id = 'recall-accuracy'"],
    [
      "a retired script row left enabled",
      `INSERT INTO lab_test_definitions (id, category, runner, name_en, name_nb, summary_en, summary_nb, details_en, details_nb, enabled)
       VALUES ('old-script', 'old', 'node-script', 'o', 'o', 's', 's', 'd', 'd', 1)`,
    ],
    ["the Norwegian help deleted", "DELETE FROM help_articles WHERE lang = 'nb'"],
  ])("writes them again after %s", async (_case, change) => {
    await openAgain();
    const seeded = tables();
    raw((db) => db.exec(change));

    const again = await openAgain();
    expect(again.writes).toBeGreaterThan(9);
    const after = tables();
    expect(after.lab).toBe(9);
    expect(after.articles).toBe(48);
    expect(after.faq).toBe(20);
    expect(after.marker).toBe(seeded.marker);
    // and the open after that is one call again
    expect(await openAgain()).toEqual({ writes: 0, reads: 0, calls: 1 });
  });
});
