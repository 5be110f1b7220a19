// The seeders that end every database open, awaited in the order given. Each takes no argument and
// obtains the handle itself through getDb, which answers it at once while the seeders run. The
// content they write belongs to the screens, so the window's start-up hands them over
// (shell/wiring.ts).
//
// The seeders run only when the rows stored differ from the ones this build would leave: the
// settings row SEED_CONTENT_VERSION holds the built content's version together with the shape of
// the tables right after the last seeding (enabled lab rows, retired rows left enabled, help rows
// per language). An unchanged database is one read; a new build, a disabled or deleted seeded row,
// or a missing language seeds again, every seeder in its order and by its own rules.
declare const __SEED_CONTENT_VERSION__: string;

import type { DbStatements } from "./db";

type Seeder = () => Promise<void>;

export const SEED_VERSION_KEY = "SEED_CONTENT_VERSION";

// the built content's version and the tables' shape, in one read (no values: the open sequence
// sends it in its own call, with values of its own)
export const SEED_STATE_QUERY = `SELECT
    (SELECT value FROM settings WHERE key = '${SEED_VERSION_KEY}') AS stored,
    (SELECT COUNT(*) FROM lab_test_definitions WHERE enabled = 1) AS lab_enabled,
    (SELECT COUNT(*) FROM lab_test_definitions WHERE enabled = 1 AND runner = 'node-script') AS lab_retired,
    (SELECT COUNT(*) FROM help_articles WHERE lang = 'en') AS help_en,
    (SELECT COUNT(*) FROM help_articles WHERE lang = 'nb') AS help_nb`;

export interface SeedState {
  stored: string | null;
  lab_enabled: number;
  lab_retired: number;
  help_en: number;
  help_nb: number;
}

/** The marker a seeding leaves: the built version and the shape of the rows it wrote. */
const marker = (s: SeedState) => `${__SEED_CONTENT_VERSION__} lab=${s.lab_enabled} help=${s.help_en}/${s.help_nb}`;

/** The statements of the handle being opened, which the open sequence hands over. */
type Statements = Pick<DbStatements, "execute" | "select">;

/** The state as the seeders read it, from a row of SEED_STATE_QUERY (or none). */
export function seedStateOf(row: Partial<SeedState> | undefined): SeedState {
  return {
    stored: typeof row?.stored === "string" ? row.stored : null,
    lab_enabled: Number(row?.lab_enabled ?? 0),
    lab_retired: Number(row?.lab_retired ?? 0),
    help_en: Number(row?.help_en ?? 0),
    help_nb: Number(row?.help_nb ?? 0),
  };
}

async function seedState(db: Statements): Promise<SeedState> {
  const [row] = await db.select<SeedState>(SEED_STATE_QUERY);
  return seedStateOf(row);
}

const upToDate = (s: SeedState) =>
  s.stored !== null && s.lab_retired === 0 && s.help_en > 0 && s.help_nb > 0 && s.stored === marker(s);

let seeders: readonly Seeder[] = [];

/**
 * Runs the seeders when the stored rows are not this build's, then records what they left. The
 * state may come with the call, read by the open in its own statements.
 */
async function seedWhenChanged(db: Statements, known?: SeedState): Promise<void> {
  if (upToDate(known ?? (await seedState(db)))) return;
  for (const seed of seeders) await seed();
  const after = await seedState(db);
  await db.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ($1, $2)", [SEED_VERSION_KEY, marker(after)]);
}

/** Sets the seeders of every later database open, in order. */
export function setDbSeeders(list: readonly Seeder[]): void {
  seeders = [...list];
}

/**
 * The seeders of the open of `db`, in order: one step that runs them when the stored rows are not
 * this build's (`known`: the state the open has just read, if it did).
 */
export function dbSeeders(db: Statements, known?: SeedState): readonly Seeder[] {
  return seeders.length ? [() => seedWhenChanged(db, known)] : [];
}
