// The window's one handle on the local database "sqlite:vhx.db". The first getDb of a window
// opens it and runs the open sequence: connection settings, schema, migrations, retention, seeds.
import {
  connectDatabase,
  databaseFile,
  errorText,
  type ExecuteResult,
  setDatabaseAside,
  type SqlConnection,
  type SqlValue,
} from "./bridge";
import { CREDENTIALS, isCredentialName, PROVIDER_KEY_PREFIX } from "./credentials";
import { dbSeeders, SEED_STATE_QUERY, seedStateOf, type SeedState } from "./dbSeeders";
import { DEFAULT_AUTH_URL, DEFAULT_VARN_ENDPOINT } from "./endpoints";

export const DB_NAME = "sqlite:vhx.db";
export const DB_VERSION = "1.11.0";

/**
 * Settings keys that never stay in (or go to) the database: every name the credential store
 * keeps, and the one provider key of older versions. Every provider's key is one too
 * (isSecretSettingKey).
 */
export const SECRET_SETTING_KEYS: readonly string[] = [...Object.values(CREDENTIALS), "PROVIDER_API_KEY"];

export function isSecretSettingKey(key: string): boolean {
  return isCredentialName(key) || SECRET_SETTING_KEYS.includes(key);
}

/** Runs statements; values bind in order to $1, $2, … */
export interface DbStatements {
  execute(query: string, values?: readonly SqlValue[]): Promise<ExecuteResult>;
  select<T = Record<string, unknown>>(query: string, values?: readonly SqlValue[]): Promise<T[]>;
}

export interface Db extends DbStatements {
  /**
   * Runs the statements of `script` (separated by ";"; the values bind to $1, $2, … in each of
   * them) as one transaction, sent as one call: the bridge runs a call to its end before the next,
   * so no statement of this window or of the other runs in between. Answers the rows that the
   * statements answer. When a statement fails, the transaction is rolled back and the call rejects;
   * until then this window's other statements wait.
   */
  atomically<T = Record<string, unknown>>(script: string, values?: readonly SqlValue[]): Promise<T[]>;
}

// --- the database's condition ----------------------------------------------------------------

/**
 * Why the database cannot be used: a file that SQLite cannot read as a database ("damaged": a
 * malformed one, or one that is not a database at all) or that cannot be opened ("unopened":
 * tried again at the next use). Until the user deals with a damaged file, every statement of the
 * window fails with its reason, so nothing reads as stored and the file is never written.
 */
export interface DatabaseProblem {
  kind: "damaged" | "unopened";
  reason: string;
  /** the file, as the bridge resolves it; null until it has answered */
  path: string | null;
}

// SQLite's texts for SQLITE_CORRUPT and SQLITE_NOTADB
const DAMAGED = /database disk image is malformed|file is not a database/i;
// SQLITE_BUSY and SQLITE_LOCKED: another program holds the file
const BUSY = /database is locked|database table is locked/i;

let problem: DatabaseProblem | null = null;
let busy = false;
const conditionFollowers = new Set<() => void>();

function conditionChanged(): void {
  for (const f of conditionFollowers) f();
}

/** The problem that makes the window's database unusable, or null. */
export function databaseProblem(): DatabaseProblem | null {
  return problem;
}

/** Whether the open sequence, still running, has met a database that another program holds. */
export function databaseBusy(): boolean {
  return busy;
}

/** Calls `listener` when the problem or the busy state changes; answers a function that stops it. */
export function followDatabaseCondition(listener: () => void): () => void {
  conditionFollowers.add(listener);
  return () => conditionFollowers.delete(listener);
}

function noteProblem(kind: DatabaseProblem["kind"], reason: string): void {
  if (problem) return;
  problem = { kind, reason, path: null };
  console.error(`[db] the local database cannot be used (${kind}):`, reason);
  conditionChanged();
  databaseFile(DB_NAME).then(
    (path) => {
      if (problem?.reason !== reason) return;
      problem = { ...problem, path };
      conditionChanged();
    },
    (e: unknown) => console.warn("[db] the database's file is not known:", errorText(e)),
  );
}

function noteFailure(e: unknown): void {
  const text = errorText(e);
  if (DAMAGED.test(text)) noteProblem("damaged", text);
  else if (opening && !busy && BUSY.test(text)) {
    busy = true;
    conditionChanged();
  }
}

/**
 * Keeps the damaged file aside (renamed in its folder with a time stamp, its journal files with
 * it) and answers its new name; the page then loads again, and its open starts a new database.
 * Only for a damaged database; the bridge resolves the file itself.
 */
export async function keepDamagedDatabaseAside(): Promise<string> {
  if (problem?.kind !== "damaged") throw new Error("the database is not damaged");
  const kept = await setDatabaseAside(DB_NAME);
  console.warn("[db] the damaged database was kept aside as", kept);
  return kept;
}

// The connection is already inside a transaction (of the other window): ours never began.
const NOT_BEGUN = /cannot start a transaction within a transaction/;

function makeDb(conn: SqlConnection): Db {
  let pending = 0; // atomic calls queued or running in this window
  let last: Promise<unknown> = Promise.resolve();

  async function afterAtomicCalls(): Promise<void> {
    while (pending > 0) await last.catch(() => undefined);
  }

  // a damaged file is not touched again: its statements fail at once with the reason
  async function checked<T>(call: () => Promise<T>): Promise<T> {
    if (problem?.kind === "damaged") throw problem.reason;
    try {
      return await call();
    } catch (e) {
      noteFailure(e);
      throw e;
    }
  }

  return {
    async execute(query, values) {
      if (pending > 0) await afterAtomicCalls();
      return checked(() => conn.execute(query, values));
    },
    async select<T>(query: string, values?: readonly SqlValue[]) {
      if (pending > 0) await afterAtomicCalls();
      return checked(() => conn.select<T>(query, values));
    },
    atomically<T>(script: string, values?: readonly SqlValue[]): Promise<T[]> {
      pending++;
      const run = (async () => {
        try {
          return await checked(() => conn.select<T>(`BEGIN IMMEDIATE;\n${script};\nCOMMIT`, values));
        } catch (e) {
          if (problem?.kind !== "damaged" && !NOT_BEGUN.test(errorText(e)))
            await conn.execute("ROLLBACK").catch(() => undefined);
          throw e;
        }
      })();
      const settled = run.finally(() => {
        pending--;
      });
      last = settled;
      return settled;
    },
  };
}

// --- the signed-in user -------------------------------------------------------------------

/** The signed-in user's id: the settings row "USER_ID"; the empty text when there is none. */
export async function currentUserId(db: DbStatements): Promise<string> {
  const rows = await db.select<{ value: string | null }>("SELECT value FROM settings WHERE key = 'USER_ID'");
  const v = rows[0]?.value;
  return typeof v === "string" ? v : "";
}

/**
 * Work on the signed-in user's rows: opens the database, reads the user's id and runs `work`
 * with both. Without a signed-in user it runs nothing and answers `none`.
 */
export async function forCurrentUser<T>(none: T, work: (db: Db, userId: string) => Promise<T>): Promise<T> {
  const db = await getDb();
  const userId = await currentUserId(db);
  if (!userId) return none;
  return work(db, userId);
}

// --- schema --------------------------------------------------------------------------------

const TABLES = [
  `CREATE TABLE IF NOT EXISTS conversations (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    auto_titled INTEGER NOT NULL DEFAULT 1
  )`,
  `CREATE TABLE IF NOT EXISTS messages (
    id TEXT PRIMARY KEY,
    conv_id TEXT NOT NULL,
    role TEXT NOT NULL,
    content TEXT NOT NULL,
    tokens_saved INTEGER DEFAULT 0,
    recall_count INTEGER DEFAULT 0,
    compression_ratio REAL DEFAULT 0,
    original_tokens INTEGER DEFAULT 0,
    compressed_tokens INTEGER DEFAULT 0,
    cost_with_varn REAL DEFAULT 0,
    cost_without_varn REAL DEFAULT 0,
    model_used TEXT,
    routing_reason TEXT,
    recall_keywords TEXT,
    recall_sources TEXT,
    ts TEXT NOT NULL,
    FOREIGN KEY (conv_id) REFERENCES conversations(id)
  )`,
  `CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
  )`,
  `CREATE TABLE IF NOT EXISTS lab_results (
    id TEXT PRIMARY KEY,
    test_type TEXT NOT NULL,
    run_at TEXT NOT NULL,
    result_json TEXT NOT NULL
  )`,
  `CREATE TABLE IF NOT EXISTS knowledge_docs (
    id TEXT PRIMARY KEY,
    filename TEXT NOT NULL,
    content TEXT NOT NULL,
    pinned INTEGER DEFAULT 0,
    created_at TEXT NOT NULL
  )`,
  `CREATE TABLE IF NOT EXISTS analytics_events (
    id TEXT PRIMARY KEY,
    event_type TEXT NOT NULL,
    tokens_saved INTEGER DEFAULT 0,
    cost_saved REAL DEFAULT 0,
    compression_ratio REAL DEFAULT 0,
    model TEXT,
    ts TEXT NOT NULL
  )`,
  `CREATE TABLE IF NOT EXISTS models (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    provider TEXT NOT NULL,
    provider_key TEXT NOT NULL,
    input_price_per_1k REAL NOT NULL,
    output_price_per_1k REAL NOT NULL,
    available INTEGER DEFAULT 1,
    updated_at TEXT NOT NULL
  )`,
  `CREATE TABLE IF NOT EXISTS help_articles (
    id TEXT PRIMARY KEY,
    category TEXT NOT NULL,
    lang TEXT NOT NULL DEFAULT 'en',
    sort_order INTEGER DEFAULT 0,
    title TEXT NOT NULL,
    body TEXT NOT NULL,
    icon TEXT DEFAULT 'info'
  )`,
  `CREATE TABLE IF NOT EXISTS help_faq (
    id TEXT PRIMARY KEY,
    lang TEXT NOT NULL DEFAULT 'en',
    sort_order INTEGER DEFAULT 0,
    question TEXT NOT NULL,
    answer TEXT NOT NULL
  )`,
  `CREATE TABLE IF NOT EXISTS outbox (
    id TEXT PRIMARY KEY,
    endpoint TEXT NOT NULL,
    method TEXT NOT NULL,
    body TEXT,
    headers TEXT,
    created_at TEXT NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 0,
    next_retry_at TEXT NOT NULL,
    last_error TEXT,
    kind TEXT NOT NULL,
    dedupe_key TEXT
  )`,
  `CREATE TABLE IF NOT EXISTS audit_log (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL,
    category TEXT NOT NULL,
    action TEXT NOT NULL,
    details TEXT,
    ts TEXT NOT NULL
  )`,
];

const LAB_TEST_DEFINITIONS_TABLE = `CREATE TABLE IF NOT EXISTS lab_test_definitions (
    id TEXT PRIMARY KEY,
    sort_order INTEGER DEFAULT 0,
    category TEXT NOT NULL,
    runner TEXT NOT NULL,
    rust_command TEXT,
    script_path_key TEXT,
    duration_estimate TEXT,
    icon TEXT DEFAULT 'flask-conical',
    name_en TEXT NOT NULL,
    name_nb TEXT NOT NULL,
    summary_en TEXT NOT NULL,
    summary_nb TEXT NOT NULL,
    details_en TEXT NOT NULL,
    details_nb TEXT NOT NULL,
    what_it_measures_en TEXT,
    what_it_measures_nb TEXT,
    prerequisites_en TEXT,
    prerequisites_nb TEXT,
    enabled INTEGER DEFAULT 1
  )`;

const AUDIT_INDEX = "CREATE INDEX IF NOT EXISTS idx_audit_log_user_ts ON audit_log (user_id, ts DESC)";

const INDEXES = [
  "CREATE INDEX IF NOT EXISTS idx_messages_conv_ts ON messages (conv_id, ts)",
  "CREATE INDEX IF NOT EXISTS idx_outbox_due ON outbox (next_retry_at, attempts)",
];

// user_id arrives with the 1.5.0 step (a new database too starts from the first schema), so these
// follow the migrations
const USER_INDEXES = [
  "CREATE INDEX IF NOT EXISTS idx_messages_user_role_ts ON messages (user_id, role, ts DESC)",
  "CREATE INDEX IF NOT EXISTS idx_conversations_user_updated ON conversations (user_id, updated_at DESC)",
  "CREATE INDEX IF NOT EXISTS idx_analytics_user_ts ON analytics_events (user_id, ts DESC)",
];

const SEED: ReadonlyArray<readonly [string, string]> = [
  ["USER_ID", ""],
  ["USER_EMAIL", ""],
  ["AGENT_ID", ""],
  ["VARN_ENDPOINT", DEFAULT_VARN_ENDPOINT],
  ["KQ1_AUTH_URL", DEFAULT_AUTH_URL],
  ["theme", "dark"],
  ["language", "en"],
];

// Secrets never stay in the database, whatever wrote them there: every open removes them. Its
// values follow the seed's in the same call.
const SECRET_PURGE_VALUES = [PROVIDER_KEY_PREFIX, ...SECRET_SETTING_KEYS];
const SECRET_PURGE = (() => {
  const first = 2 * SEED.length + 1;
  const names = SECRET_SETTING_KEYS.map((_, i) => `$${first + 1 + i}`).join(", ");
  return `DELETE FROM settings WHERE key IN (${names}) OR (length(key) > length($${first}) AND substr(key, 1, length($${first})) = $${first})`;
})();

const USER_TABLES = ["conversations", "messages", "knowledge_docs", "lab_results", "analytics_events"];

interface MigrationStep {
  version: string;
  columns: ReadonlyArray<readonly [table: string, column: string]>;
  after?: (db: DbStatements) => Promise<void>;
}

const MIGRATIONS: readonly MigrationStep[] = [
  { version: "1.2.0", columns: [["messages", "qrv_data TEXT"]] },
  {
    version: "1.3.0",
    columns: [
      ["messages", "customer_charge REAL DEFAULT 0"],
      ["messages", "gross_savings REAL DEFAULT 0"],
      ["messages", "balance_after REAL"],
    ],
  },
  {
    version: "1.4.0",
    columns: [
      ["messages", "customer_savings REAL DEFAULT 0"],
      ["messages", "tolmar_profit REAL DEFAULT 0"],
      ["messages", "customer_type TEXT"],
    ],
  },
  {
    version: "1.5.0",
    columns: USER_TABLES.map((t) => [t, "user_id TEXT"] as const),
    // rows from before user ids belong to the user signed in now, if any
    after: async (db) => {
      const userId = await currentUserId(db);
      if (!userId) return;
      for (const t of USER_TABLES) await db.execute(`UPDATE ${t} SET user_id = $1 WHERE user_id IS NULL`, [userId]);
    },
  },
  {
    version: "1.6.0",
    columns: [
      ["messages", "tokens_saved_customer INTEGER DEFAULT 0"],
      ["messages", "tokens_saved_tolmar INTEGER DEFAULT 0"],
    ],
  },
  { version: "1.7.1", columns: [["messages", "bonus_burn REAL DEFAULT 0"]] },
  {
    version: "1.8.0",
    columns: [
      ["messages", "mode TEXT"],
      ["messages", "first_turn INTEGER DEFAULT 0"],
      ["messages", "balance_estimated INTEGER DEFAULT 0"],
      ["messages", "listprice_usd REAL DEFAULT 0"],
      ["messages", "tier TEXT"],
      ["messages", "enterprise_discount_pct_applied REAL DEFAULT 0"],
      ["messages", "request_id TEXT"],
    ],
  },
  {
    version: "1.9.0",
    columns: [
      ["models", "user_id TEXT"],
      ["models", "categories TEXT"],
    ],
  },
  { version: "1.10.0", columns: [["conversations", "auto_titled INTEGER NOT NULL DEFAULT 1"]] },
  { version: "1.11.0", columns: [["messages", "recall_sources TEXT"]] },
];

/**
 * Compares two dotted versions part by part as decimal integers (a part that is no number counts
 * as 0, a missing part as 0): negative, zero or positive.
 */
export function compareVersions(a: string, b: string): number {
  const pa = a.split(".");
  const pb = b.split(".");
  const part = (p: string | undefined) => {
    const n = Number.parseInt(p ?? "", 10);
    return Number.isFinite(n) ? n : 0;
  };
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const d = part(pa[i]) - part(pb[i]);
    if (d !== 0) return d < 0 ? -1 : 1;
  }
  return 0;
}

const READ_VERSION = "SELECT value AS db_version FROM settings WHERE key = 'DB_VERSION'";

async function readVersion(db: DbStatements): Promise<string> {
  const rows = await db.select<{ db_version: string }>(READ_VERSION);
  return rows[0]?.db_version || "0";
}

async function migrate(db: DbStatements, stored: string): Promise<void> {
  if (compareVersions(stored, DB_VERSION) >= 0) return;
  // (the secrets were removed before: every open removes them)
  for (const step of MIGRATIONS) {
    if (compareVersions(stored, step.version) >= 0) continue;
    for (const [table, column] of step.columns) {
      // a column that is already there makes this fail, which is expected
      await db.execute(`ALTER TABLE ${table} ADD COLUMN ${column}`).catch(() => undefined);
    }
    if (step.after) await step.after(db);
  }
  const replace = "INSERT OR REPLACE INTO settings (key, value) VALUES ($1, $2)";
  await db.execute(replace, ["VARN_ENDPOINT", DEFAULT_VARN_ENDPOINT]);
  await db.execute(replace, ["KQ1_AUTH_URL", DEFAULT_AUTH_URL]);
  await db.execute(replace, ["DB_VERSION", DB_VERSION]);
}

// Times are stored as ISO-8601 text ("2024-05-01T12:00:00.000Z"); the limits are written in the same
// form, since datetime()'s "2024-05-01 12:00:00" does not compare with it as text.
const ISO_NOW = "strftime('%Y-%m-%dT%H:%M:%fZ', 'now'";

const PRUNE = [
  `DELETE FROM audit_log WHERE ts < ${ISO_NOW}, '-2 years')`,
  `DELETE FROM outbox WHERE attempts >= 6 AND next_retry_at < ${ISO_NOW}, '-7 days')`,
];

async function prune(db: DbStatements): Promise<void> {
  try {
    await db.execute(PRUNE.join(";\n"));
  } catch (e) {
    console.warn("[db] retention pruning failed (non-critical):", errorText(e));
  }
}

async function guardedIndexes(db: DbStatements, statements: readonly string[]): Promise<void> {
  for (const statement of statements) {
    try {
      await db.execute(statement);
    } catch (e) {
      console.warn("[db] index creation failed:", statement, errorText(e));
    }
  }
}

// The outbox records the account a write belongs to (the id token's subject, NULL for none), so
// that one account's writes never go out with another's token. Added at every open when missing;
// it is not a schema version of its own.
const OUTBOX_OWNER_PRESENT = "SELECT 1 AS outbox_owner FROM pragma_table_info('outbox') WHERE name = 'user_id'";

async function outboxOwnerColumn(db: DbStatements): Promise<void> {
  try {
    const present = await db.select(OUTBOX_OWNER_PRESENT);
    if (present.length === 0) await db.execute("ALTER TABLE outbox ADD COLUMN user_id TEXT");
  } catch (e) {
    // the other window may have added it at the same moment
    if (!/duplicate column/i.test(errorText(e))) console.warn("[db] outbox user_id column failed:", errorText(e));
  }
}

const PRAGMAS = ["PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL", "PRAGMA busy_timeout = 10000"];
const SEED_STATEMENTS = SEED.map(
  (_, i) => `INSERT OR IGNORE INTO settings (key, value) VALUES ($${2 * i + 1}, $${2 * i + 2})`,
);
// the values of the seed and the secrets purge, in the order of their numbers
const OPEN_VALUES = [...SEED.flat(), ...SECRET_PURGE_VALUES];

// The connection settings, schema, indexes and seed, each statement with its own guard.
async function prepareSchema(db: DbStatements): Promise<void> {
  for (const pragma of PRAGMAS) {
    try {
      await db.execute(pragma);
    } catch (e) {
      console.warn(`[db] ${pragma} failed:`, errorText(e));
    }
  }
  // Statements whose failure ends the sequence travel together: the bridge runs every statement
  // of a text in turn and stops at the first failure.
  await db.execute([...TABLES, AUDIT_INDEX].join(";\n"));
  await guardedIndexes(db, INDEXES);
  await db.execute([LAB_TEST_DEFINITIONS_TABLE, ...SEED_STATEMENTS, SECRET_PURGE].join(";\n"), OPEN_VALUES);
}

// Every statement of the sequence can run twice without harm, and on a database that is ready
// all of them succeed: so the sequence is first sent whole, in one call, and only when that call
// fails is it sent again in parts, and a part that fails then statement by statement, with the
// guard and warning of each. An open of a ready database is then one call after the load: the
// connection settings, schema and seed, the version, the user indexes, the retention pass and the
// seeders' state.
const SCHEMA_PART = [
  ...PRAGMAS,
  ...TABLES,
  AUDIT_INDEX,
  ...INDEXES,
  LAB_TEST_DEFINITIONS_TABLE,
  ...SEED_STATEMENTS,
  SECRET_PURGE,
  READ_VERSION,
  OUTBOX_OWNER_PRESENT,
];
// the user indexes need the user columns, which a new or older database gets from the migrations
const WHOLE_SEQUENCE = [...SCHEMA_PART, ...USER_INDEXES, ...PRUNE, SEED_STATE_QUERY].join(";\n");

interface OpenRow {
  db_version?: string;
  outbox_owner?: number;
  lab_enabled?: number;
}

/** Sends the whole open sequence; its rows are read by openSequence. */
function sendWholeSequence(db: DbStatements): Promise<OpenRow[]> {
  const sent = db.select<OpenRow>(WHOLE_SEQUENCE, OPEN_VALUES);
  sent.catch(() => undefined); // read (and its failure handled) by openSequence, unless the load failed
  return sent;
}

/**
 * Runs the open sequence, whose whole form was sent as `sent`; answers the seeders' state when the
 * sequence read it.
 */
async function openSequence(db: DbStatements, sent: Promise<OpenRow[]>): Promise<SeedState | undefined> {
  let rows: OpenRow[] | null = null;
  let whole = false;
  try {
    rows = await sent;
    whole = true;
  } catch {
    rows = await db.select<OpenRow>(SCHEMA_PART.join(";\n"), OPEN_VALUES).catch(() => null);
  }
  let stored: string;
  let ownerColumn = false;
  if (rows) {
    stored = rows.find((r) => r.db_version !== undefined)?.db_version || "0";
    ownerColumn = rows.some((r) => r.outbox_owner !== undefined);
  } else {
    await prepareSchema(db);
    stored = await readVersion(db);
  }
  const current = compareVersions(stored, DB_VERSION) >= 0;
  await migrate(db, stored);
  if (!ownerColumn) await outboxOwnerColumn(db);
  // a ready database has had the rest of the sequence in the first call
  if (whole && current) return seedStateOf(rows?.find((r) => r.lab_enabled !== undefined));
  try {
    await db.execute(USER_INDEXES.join(";\n"));
  } catch {
    await guardedIndexes(db, USER_INDEXES);
  }
  await prune(db);
  return undefined;
}

// --- the handle ----------------------------------------------------------------------------

let handle: Db | null = null;
let opening: Promise<Db> | null = null;
let seeding = false;

async function open(): Promise<Db> {
  // the sequence leaves with the load: it runs once the database is open
  const { conn, loaded } = connectDatabase(DB_NAME);
  const db = makeDb(conn);
  const sent = sendWholeSequence(db);
  try {
    await loaded;
  } catch (e) {
    opening = null; // no handle: the next call starts again
    endBusy();
    if (!DAMAGED.test(errorText(e))) noteProblem("unopened", errorText(e));
    else noteFailure(e);
    throw e;
  }
  handle = db;
  if (problem?.kind === "unopened") {
    problem = null; // the file opens now
    conditionChanged();
  }
  try {
    const seedState = await openSequence(db, sent);
    seeding = true;
    try {
      for (const seed of dbSeeders(db, seedState)) await seed();
    } finally {
      seeding = false;
    }
  } finally {
    // after a failed sequence the handle is kept and later calls answer it as it is
    opening = null;
    endBusy();
  }
  return db;
}

function endBusy(): void {
  if (!busy) return;
  busy = false;
  conditionChanged();
}

/**
 * The window's database handle when it can be used at once (opened, or in its seeders), else null:
 * for a statement that must leave before anything is awaited.
 */
export function openedDb(): Db | null {
  if (seeding && handle) return handle;
  return opening ? null : handle;
}

/**
 * The window's database handle. The first call opens the database and runs the open sequence;
 * calls made meanwhile wait for it and receive its result (the handle, or the same rejection).
 * The seeders that end the sequence receive the handle at once.
 */
export function getDb(): Promise<Db> {
  if (seeding && handle) return Promise.resolve(handle);
  if (opening) return opening;
  if (handle) return Promise.resolve(handle);
  opening = open();
  return opening;
}
