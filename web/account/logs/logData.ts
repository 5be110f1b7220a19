// The rows of the request and recall logs, read from the local database for the signed-in user.
import { forCurrentUser } from "@/lib/db";
import { quotedField } from "./csv";

export interface RequestLogRow {
  ts: string;
  model: string;
  tokensIn: number;
  tokensOut: number;
  recall: number;
  cost: number;
}

export interface RecallLogRow {
  ts: string;
  conversationTitle: string;
  snippet: string;
  recallCount: number;
  keywords: string[];
}

const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : Number(v) || 0);
const str = (v: unknown): string => (typeof v === "string" ? v : "");

export function requestRow(r: Record<string, unknown>): RequestLogRow {
  const original = num(r.original_tokens);
  const compressed = num(r.compressed_tokens);
  return {
    ts: str(r.ts),
    model: str(r.model_used) || "—",
    tokensIn: compressed,
    tokensOut: Math.max(0, original - compressed),
    recall: num(r.recall_count),
    cost: num(r.customer_charge),
  };
}

export function loadRequestLog(): Promise<RequestLogRow[]> {
  return forCurrentUser([] as RequestLogRow[], async (db, userId) => {
    const rows = await db.select(
      `SELECT ts, model_used, original_tokens, compressed_tokens, recall_count, customer_charge
       FROM messages WHERE user_id = $1 AND role = 'assistant' ORDER BY ts DESC LIMIT 500`,
      [userId],
    );
    return rows.map(requestRow);
  });
}

/** The content of an answer in one short line: Markdown markers and runs of white space become one blank. */
export function snippetOf(content: string): string {
  const clean = content
    .replace(/[*_`#>-]+/g, " ")
    .replace(/\s+/g, " ")
    .trim();
  return clean.length > 80 ? clean.slice(0, 80) + "…" : clean;
}

/** Stored keywords: a JSON array of texts, or (older rows) a comma-separated list. */
export function keywordsOf(stored: unknown): string[] {
  if (typeof stored !== "string" || stored === "") return [];
  if (stored.startsWith("[")) {
    try {
      const list: unknown = JSON.parse(stored);
      if (Array.isArray(list))
        return list.map((k) => (typeof k === "string" ? k : String(k ?? ""))).filter((k) => k !== "");
    } catch {
      // not JSON after all: read it as a list
    }
  }
  return stored
    .split(",")
    .map((k) => k.trim())
    .filter((k) => k !== "");
}

export function recallRow(r: Record<string, unknown>): RecallLogRow {
  return {
    ts: str(r.ts),
    conversationTitle: str(r.title) || "—",
    snippet: snippetOf(str(r.content)),
    recallCount: num(r.recall_count),
    keywords: keywordsOf(r.recall_keywords),
  };
}

export function loadRecallLog(): Promise<RecallLogRow[]> {
  return forCurrentUser([] as RecallLogRow[], async (db, userId) => {
    const rows = await db.select(
      `SELECT m.ts AS ts, c.title AS title, m.content AS content, m.recall_count AS recall_count,
              m.recall_keywords AS recall_keywords
       FROM messages m LEFT JOIN conversations c ON c.id = m.conv_id
       WHERE m.user_id = $1 AND m.role = 'assistant' AND m.recall_count > 0
       ORDER BY m.ts DESC LIMIT 1000`,
      [userId],
    );
    return rows.map(recallRow);
  });
}

// --- the CSV lines of the three logs -------------------------------------------------------

export const REQUEST_CSV = {
  prefix: "forespørsels-logg",
  action: "export.csv.requests",
  header: ["timestamp", "model", "tokens_in", "tokens_out", "recall", "cost_usd"],
  line: (r: RequestLogRow) => [
    r.ts,
    quotedField(r.model),
    String(r.tokensIn),
    String(r.tokensOut),
    String(r.recall),
    r.cost.toFixed(6),
  ],
};

export interface AuditCsvEvent {
  ts: string;
  category: string;
  action: string;
  details: string | null;
}

export const AUDIT_CSV = {
  prefix: "audit-log",
  action: "export.csv.audit",
  header: ["timestamp", "category", "action", "details"],
  line: (e: AuditCsvEvent) => [e.ts, e.category, e.action, quotedField(e.details ?? "")],
};

export const RECALL_CSV = {
  prefix: "recall-detaljer",
  action: "export.csv.recall",
  header: ["timestamp", "conversation", "recall_count", "keywords"],
  line: (r: RecallLogRow) => [
    r.ts,
    quotedField(r.conversationTitle),
    String(r.recallCount),
    quotedField(r.keywords.join("; ")),
  ],
};
