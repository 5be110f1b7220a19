// Databases as older versions of the program left them, for the migration tests.
import { compareVersions } from "@/lib/db";
import { rawDb } from "./helpers";

type Columns = [name: string, decl: string, since: string][];

// Columns of the tables that older versions had, with the version that brought each column.
const TABLES: Record<string, Columns> = {
  conversations: [
    ["id", "TEXT PRIMARY KEY", "0"],
    ["title", "TEXT NOT NULL", "0"],
    ["created_at", "TEXT NOT NULL", "0"],
    ["updated_at", "TEXT NOT NULL", "0"],
    ["user_id", "TEXT", "1.5.0"],
    ["auto_titled", "INTEGER NOT NULL DEFAULT 1", "1.10.0"],
  ],
  messages: [
    ["id", "TEXT PRIMARY KEY", "0"],
    ["conv_id", "TEXT NOT NULL", "0"],
    ["role", "TEXT NOT NULL", "0"],
    ["content", "TEXT NOT NULL", "0"],
    ["tokens_saved", "INTEGER DEFAULT 0", "0"],
    ["recall_count", "INTEGER DEFAULT 0", "0"],
    ["compression_ratio", "REAL DEFAULT 0", "0"],
    ["original_tokens", "INTEGER DEFAULT 0", "0"],
    ["compressed_tokens", "INTEGER DEFAULT 0", "0"],
    ["cost_with_varn", "REAL DEFAULT 0", "0"],
    ["cost_without_varn", "REAL DEFAULT 0", "0"],
    ["model_used", "TEXT", "0"],
    ["routing_reason", "TEXT", "0"],
    ["recall_keywords", "TEXT", "0"],
    ["ts", "TEXT NOT NULL", "0"],
    ["qrv_data", "TEXT", "1.2.0"],
    ["customer_charge", "REAL DEFAULT 0", "1.3.0"],
    ["gross_savings", "REAL DEFAULT 0", "1.3.0"],
    ["balance_after", "REAL", "1.3.0"],
    ["customer_savings", "REAL DEFAULT 0", "1.4.0"],
    ["tolmar_profit", "REAL DEFAULT 0", "1.4.0"],
    ["customer_type", "TEXT", "1.4.0"],
    ["user_id", "TEXT", "1.5.0"],
    ["tokens_saved_customer", "INTEGER DEFAULT 0", "1.6.0"],
    ["tokens_saved_tolmar", "INTEGER DEFAULT 0", "1.6.0"],
    ["bonus_burn", "REAL DEFAULT 0", "1.7.1"],
    ["mode", "TEXT", "1.8.0"],
    ["first_turn", "INTEGER DEFAULT 0", "1.8.0"],
    ["balance_estimated", "INTEGER DEFAULT 0", "1.8.0"],
    ["listprice_usd", "REAL DEFAULT 0", "1.8.0"],
    ["tier", "TEXT", "1.8.0"],
    ["enterprise_discount_pct_applied", "REAL DEFAULT 0", "1.8.0"],
    ["request_id", "TEXT", "1.8.0"],
    ["recall_sources", "TEXT", "1.11.0"],
  ],
  settings: [
    ["key", "TEXT PRIMARY KEY", "0"],
    ["value", "TEXT NOT NULL", "0"],
  ],
  lab_results: [
    ["id", "TEXT PRIMARY KEY", "0"],
    ["test_type", "TEXT NOT NULL", "0"],
    ["run_at", "TEXT NOT NULL", "0"],
    ["result_json", "TEXT NOT NULL", "0"],
    ["user_id", "TEXT", "1.5.0"],
  ],
  knowledge_docs: [
    ["id", "TEXT PRIMARY KEY", "0"],
    ["filename", "TEXT NOT NULL", "0"],
    ["content", "TEXT NOT NULL", "0"],
    ["pinned", "INTEGER DEFAULT 0", "0"],
    ["created_at", "TEXT NOT NULL", "0"],
    ["user_id", "TEXT", "1.5.0"],
  ],
  analytics_events: [
    ["id", "TEXT PRIMARY KEY", "0"],
    ["event_type", "TEXT NOT NULL", "0"],
    ["tokens_saved", "INTEGER DEFAULT 0", "0"],
    ["cost_saved", "REAL DEFAULT 0", "0"],
    ["compression_ratio", "REAL DEFAULT 0", "0"],
    ["model", "TEXT", "0"],
    ["ts", "TEXT NOT NULL", "0"],
    ["user_id", "TEXT", "1.5.0"],
  ],
  models: [
    ["id", "TEXT PRIMARY KEY", "0"],
    ["name", "TEXT NOT NULL", "0"],
    ["provider", "TEXT NOT NULL", "0"],
    ["provider_key", "TEXT NOT NULL", "0"],
    ["input_price_per_1k", "REAL NOT NULL", "0"],
    ["output_price_per_1k", "REAL NOT NULL", "0"],
    ["available", "INTEGER DEFAULT 1", "0"],
    ["updated_at", "TEXT NOT NULL", "0"],
    ["user_id", "TEXT", "1.9.0"],
    ["categories", "TEXT", "1.9.0"],
  ],
};

/** The columns a table had at `version`, in their order. */
export function legacyColumns(table: string, version: string): string[] {
  return TABLES[table].filter(([, , since]) => compareVersions(since, version) <= 0).map(([n]) => n);
}

/**
 * Writes a database as the program at `version` left it: its tables with the columns of that time,
 * the settings rows given and "DB_VERSION" (none for "0"). `omit` leaves out columns (table.column).
 */
export function createLegacyDatabase(
  path: string,
  version: string,
  settings: Record<string, string> = {},
  omit: string[] = [],
): void {
  const db = rawDb(path);
  for (const [table, columns] of Object.entries(TABLES)) {
    const decls = columns
      .filter(([n, , since]) => compareVersions(since, version) <= 0 && !omit.includes(`${table}.${n}`))
      .map(([n, d]) => `${n} ${d}`);
    if (table === "messages") decls.push("FOREIGN KEY (conv_id) REFERENCES conversations(id)");
    db.exec(`CREATE TABLE ${table} (${decls.join(", ")})`);
  }
  const put = db.prepare("INSERT INTO settings (key, value) VALUES (?, ?)");
  for (const [k, v] of Object.entries(settings)) put.run(k, v);
  if (version !== "0") put.run("DB_VERSION", version);
  db.close();
}
