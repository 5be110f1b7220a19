// The repository over the local database. User data is always scoped to the signed-in user, the
// settings row "USER_ID" (forCurrentUser); without one, reads answer nothing and writes write nothing.
import type { ChatMessage, Conversation, QrvData, RecallSource } from "@/lib/records";
import type { SqlValue } from "./bridge";
import { currentUserId, forCurrentUser, getDb, isSecretSettingKey, SECRET_SETTING_KEYS } from "./db";

/**
 * Settings keys that must never be written: these live in the credential store. Every provider's
 * key is refused as well (saveSetting).
 */
export const FORBIDDEN_SETTING_KEYS: ReadonlySet<string> = new Set(SECRET_SETTING_KEYS);

const nowIso = () => new Date().toISOString();

// --- conversations -------------------------------------------------------------------------

interface ConversationRow {
  id: string;
  title: string;
  created_at: string;
  updated_at: string;
  auto_titled: number | null;
}

export function loadConversations(): Promise<Conversation[]> {
  return forCurrentUser([], async (db, userId) => {
    const rows = await db.select<ConversationRow>(
      "SELECT id, title, created_at, updated_at, auto_titled FROM conversations WHERE user_id = $1 ORDER BY updated_at DESC",
      [userId],
    );
    return rows.map((r) => ({
      id: r.id,
      title: r.title,
      createdAt: r.created_at,
      updatedAt: r.updated_at,
      autoTitled: r.auto_titled === null || r.auto_titled === 1,
    }));
  });
}

export function saveConversation(conversation: Conversation): Promise<void> {
  return forCurrentUser(undefined, async (db, userId) => {
    // another user's row of the same id is left alone
    await db.execute(
      `INSERT INTO conversations (id, title, created_at, updated_at, user_id, auto_titled)
       VALUES ($1, $2, $3, $4, $5, $6)
       ON CONFLICT (id) DO UPDATE SET title = excluded.title, created_at = excluded.created_at,
         updated_at = excluded.updated_at, auto_titled = excluded.auto_titled
       WHERE conversations.user_id = excluded.user_id`,
      [
        conversation.id,
        conversation.title,
        conversation.createdAt,
        conversation.updatedAt,
        userId,
        conversation.autoTitled === false ? 0 : 1,
      ],
    );
  });
}

/** Deletes the conversation and its messages together, or neither. */
export function deleteConversation(id: string): Promise<void> {
  return forCurrentUser(undefined, async (db, userId) => {
    await db.atomically(
      `DELETE FROM messages WHERE conv_id = $1 AND user_id = $2;
       DELETE FROM conversations WHERE id = $1 AND user_id = $2`,
      [id, userId],
    );
  });
}

function retitle(id: string, title: string, autoTitled: 0 | 1): Promise<void> {
  return forCurrentUser(undefined, async (db, userId) => {
    await db.execute(
      "UPDATE conversations SET title = $1, updated_at = $2, auto_titled = $3 WHERE id = $4 AND user_id = $5",
      [title, nowIso(), autoTitled, id, userId],
    );
  });
}

/** A title set by the user: the conversation gets no automatic title after this. */
export function renameConversation(id: string, title: string): Promise<void> {
  return retitle(id, title, 0);
}

export function setAutoTitle(id: string, title: string): Promise<void> {
  return retitle(id, title, 1);
}

// --- messages ------------------------------------------------------------------------------

const MESSAGE_COLUMNS = [
  "id",
  "conv_id",
  "role",
  "content",
  "tokens_saved",
  "recall_count",
  "compression_ratio",
  "original_tokens",
  "compressed_tokens",
  "cost_with_varn",
  "cost_without_varn",
  "customer_charge",
  "gross_savings",
  "balance_after",
  "customer_savings",
  "tolmar_profit",
  "customer_type",
  "model_used",
  "routing_reason",
  "recall_keywords",
  "qrv_data",
  "tokens_saved_customer",
  "tokens_saved_tolmar",
  "bonus_burn",
  "mode",
  "first_turn",
  "balance_estimated",
  "listprice_usd",
  "tier",
  "enterprise_discount_pct_applied",
  "request_id",
  "recall_sources",
  "ts",
  "user_id",
] as const;

type MessageRow = Record<(typeof MESSAGE_COLUMNS)[number], unknown>;

// Saving a message again updates its row in place, so it keeps its place among messages of the same
// time; a message id of another user is left alone.
const SAVE_MESSAGE = `INSERT INTO messages (${MESSAGE_COLUMNS.join(", ")})
  VALUES (${MESSAGE_COLUMNS.map((_, i) => `$${i + 1}`).join(", ")})
  ON CONFLICT (id) DO UPDATE SET ${MESSAGE_COLUMNS.filter((c) => c !== "id" && c !== "user_id")
    .map((c) => `${c} = excluded.${c}`)
    .join(", ")}
  WHERE messages.user_id = excluded.user_id`;

const orZero = (v: number | undefined) => v ?? 0;
const orNull = <T>(v: T | undefined) => (v === undefined ? null : v);
const nonEmptyOrNull = (v: string | undefined) => (v ? v : null);
const flag = (v: boolean | undefined) => (v === undefined ? null : v ? 1 : 0);

function messageValues(m: ChatMessage, userId: string): SqlValue[] {
  return [
    m.id,
    m.convId,
    m.role,
    m.content,
    m.tokensSaved,
    m.recallCount,
    m.compressionRatio || 0,
    orZero(m.originalTokens),
    orZero(m.compressedTokens),
    orZero(m.costWithVarn),
    orZero(m.costWithoutVarn),
    orZero(m.customerCharge),
    orZero(m.grossSavings),
    orNull(m.balanceAfter),
    orZero(m.customerSavings),
    orZero(m.tolmarProfit),
    orNull(m.customerType),
    nonEmptyOrNull(m.modelUsed),
    nonEmptyOrNull(m.routingReason),
    m.recallKeywords && m.recallKeywords.length > 0 ? JSON.stringify(m.recallKeywords) : null,
    m.qrvData !== undefined && m.qrvData !== null ? JSON.stringify(m.qrvData) : null,
    orZero(m.tokensSavedCustomer),
    orZero(m.tokensSavedTolmar),
    orZero(m.bonusBurn),
    orNull(m.mode),
    flag(m.firstTurn),
    flag(m.balanceEstimated),
    orZero(m.listpriceUsd),
    orNull(m.tier),
    orZero(m.enterpriseDiscountPctApplied),
    orNull(m.requestId),
    m.recallSources && m.recallSources.length > 0 ? JSON.stringify(m.recallSources) : null,
    m.ts,
    userId,
  ];
}

export function saveMessage(message: ChatMessage): Promise<void> {
  return forCurrentUser(undefined, async (db, userId) => {
    await db.execute(SAVE_MESSAGE, messageValues(message, userId));
  });
}

function readRecallKeywords(v: unknown): string[] | undefined {
  if (typeof v !== "string" || v === "") return undefined;
  if (v.startsWith("[")) {
    try {
      const parsed: unknown = JSON.parse(v);
      if (Array.isArray(parsed)) return parsed.map((e) => String(e)).filter((s) => s !== "");
    } catch {
      // read as a comma list below
    }
  }
  const pieces = v
    .split(",")
    .map((s) => s.trim())
    .filter((s) => s !== "");
  return pieces.length > 0 ? pieces : undefined;
}

function readRecallSources(v: unknown): RecallSource[] | undefined {
  if (typeof v !== "string" || v === "") return undefined;
  let parsed: unknown;
  try {
    parsed = JSON.parse(v);
  } catch {
    return undefined;
  }
  if (!Array.isArray(parsed)) return undefined;
  const out: RecallSource[] = [];
  for (const e of parsed) {
    if (!e || typeof e !== "object" || Array.isArray(e)) continue;
    const r = e as Record<string, unknown>;
    if (typeof r.snippet !== "string" || r.snippet === "") continue;
    const s: RecallSource = { snippet: r.snippet };
    if (typeof r.turnNumber === "number" && Number.isFinite(r.turnNumber)) s.turnNumber = r.turnNumber;
    if (typeof r.score === "number" && Number.isFinite(r.score)) s.score = r.score;
    if (typeof r.ts === "string" && r.ts !== "") s.ts = r.ts;
    out.push(s);
  }
  return out.length > 0 ? out : undefined;
}

function readQrv(v: unknown): QrvData | undefined {
  if (typeof v !== "string") return undefined;
  try {
    const parsed: unknown = JSON.parse(v);
    return parsed === null || parsed === undefined ? undefined : (parsed as QrvData);
  } catch {
    return undefined;
  }
}

const num = (v: unknown): number | undefined => (typeof v === "number" ? v : undefined);
const text = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);
const positive = (v: unknown): number | undefined => (typeof v === "number" && v > 0 ? v : undefined);
const bool01 = (v: unknown): boolean | undefined => (v === 1 ? true : v === 0 ? false : undefined);
const MODES = new Set(["normal", "passive", "first-turn", "passthrough"]);

function toMessage(r: MessageRow): ChatMessage {
  const m: ChatMessage = {
    id: r.id as string,
    convId: r.conv_id as string,
    role: r.role as ChatMessage["role"],
    content: r.content as string,
    ts: r.ts as string,
    tokensSaved: r.tokens_saved as number,
    recallCount: r.recall_count as number,
  };
  // each optional field only when it has a value, in this order (an export writes the keys in it);
  // set one by one, so a long conversation's load makes no list of entries per message
  const put = <K extends keyof ChatMessage>(key: K, value: ChatMessage[K] | undefined) => {
    if (value !== undefined) m[key] = value;
  };
  put("compressionRatio", r.compression_ratio as number);
  put("originalTokens", r.original_tokens as number);
  put("compressedTokens", r.compressed_tokens as number);
  put("costWithVarn", r.cost_with_varn as number);
  put("costWithoutVarn", r.cost_without_varn as number);
  put("customerCharge", num(r.customer_charge));
  put("grossSavings", num(r.gross_savings));
  put("customerSavings", num(r.customer_savings));
  put("tolmarProfit", num(r.tolmar_profit));
  put("customerType", r.customer_type === "api" || r.customer_type === "credit" ? r.customer_type : undefined);
  put("modelUsed", text(r.model_used));
  put("routingReason", text(r.routing_reason));
  put("recallKeywords", readRecallKeywords(r.recall_keywords));
  put("qrvData", readQrv(r.qrv_data));
  put("tokensSavedCustomer", num(r.tokens_saved_customer));
  put("tokensSavedTolmar", num(r.tokens_saved_tolmar));
  put("bonusBurn", num(r.bonus_burn));
  put("mode", typeof r.mode === "string" && MODES.has(r.mode) ? (r.mode as ChatMessage["mode"]) : undefined);
  put("firstTurn", bool01(r.first_turn));
  put("balanceEstimated", bool01(r.balance_estimated));
  put("listpriceUsd", positive(r.listprice_usd));
  put("tier", text(r.tier));
  put("enterpriseDiscountPctApplied", positive(r.enterprise_discount_pct_applied));
  put("requestId", text(r.request_id));
  put("recallSources", readRecallSources(r.recall_sources));
  // balance_after: null stays null
  m.balanceAfter = (r.balance_after ?? null) as number | null;
  return m;
}

/** The conversation's messages, oldest first; messages of the same time in the order they were stored. */
export function loadMessages(convId: string): Promise<ChatMessage[]> {
  return forCurrentUser([], async (db, userId) => {
    const rows = await db.select<MessageRow>(
      `SELECT ${MESSAGE_COLUMNS.join(", ")} FROM messages WHERE conv_id = $1 AND user_id = $2 ORDER BY ts ASC, rowid ASC`,
      [convId, userId],
    );
    return rows.map(toMessage);
  });
}

/**
 * A mark of what a load of the conversation's messages would answer now: it changes whenever a
 * row may have changed since (any write through the connection, a commit of another connection,
 * a message added or removed, another signed-in user). Null without a signed-in user. One
 * statement, so it costs one round trip whatever the conversation's length.
 */
export async function messagesMark(convId: string): Promise<string | null> {
  const db = await getDb();
  const rows = await db.select<{ changes: number; version: number; user: string | null; rows: string }>(
    `SELECT total_changes() AS changes,
            (SELECT data_version FROM pragma_data_version) AS version,
            u.value AS user,
            (SELECT count(*) || ':' || ifnull(max(rowid), 0) FROM messages WHERE conv_id = $1 AND user_id = u.value) AS rows
       FROM (SELECT (SELECT value FROM settings WHERE key = 'USER_ID') AS value) AS u`,
    [convId],
  );
  const r = rows[0];
  if (!r || typeof r.user !== "string" || r.user === "") return null;
  return `${r.changes}/${r.version}/${r.user}/${r.rows}`;
}

// --- totals --------------------------------------------------------------------------------

export interface TotalSavings {
  totalTokensSaved: number;
  totalCostSaved: number;
}

/**
 * The user's saved tokens, and money: per message its customer savings when above 0, else its cost
 * without the gateway less its cost with it, never below 0.
 */
export function loadTotalSavings(): Promise<TotalSavings> {
  return forCurrentUser({ totalTokensSaved: 0, totalCostSaved: 0 }, async (db, userId) => {
    const rows = await db.select<{ tokens: number | null; cost: number | null }>(
      `SELECT SUM(tokens_saved) AS tokens,
              SUM(CASE WHEN customer_savings IS NOT NULL AND customer_savings > 0 THEN customer_savings
                       ELSE MAX(0, COALESCE(cost_without_varn, 0) - COALESCE(cost_with_varn, 0)) END) AS cost
         FROM messages WHERE user_id = $1`,
      [userId],
    );
    return { totalTokensSaved: rows[0]?.tokens ?? 0, totalCostSaved: rows[0]?.cost ?? 0 };
  });
}

export function loadTotalTokensUsed(): Promise<number> {
  return forCurrentUser(0, async (db, userId) => {
    const rows = await db.select<{ total: number | null }>(
      "SELECT SUM(compressed_tokens) AS total FROM messages WHERE user_id = $1 AND role = 'assistant'",
      [userId],
    );
    return rows[0]?.total ?? 0;
  });
}

// --- settings ------------------------------------------------------------------------------

export async function loadSetting(key: string): Promise<string | null> {
  const db = await getDb();
  const rows = await db.select<{ value: string }>("SELECT value FROM settings WHERE key = $1", [key]);
  return rows.length > 0 ? rows[0].value : null;
}

/** Writes a settings row; refuses every name that the credential store keeps. */
export async function saveSetting(key: string, value: string): Promise<void> {
  if (isSecretSettingKey(key)) {
    throw new Error(
      `[persistence] Refusing to write secret '${key}' to SQLite. Use storeCredential() from src/lib/credentials instead.`,
    );
  }
  const db = await getDb();
  await db.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ($1, $2)", [key, value]);
}

// --- knowledge documents -------------------------------------------------------------------

export interface KnowledgeDocInput {
  id: string;
  filename: string;
  content: string;
  pinned: boolean;
  createdAt: string;
}

/** The user's documents as stored rows, newest first. */
export function loadKnowledgeDocs(): Promise<Record<string, unknown>[]> {
  return forCurrentUser([], (db, userId) =>
    db.select("SELECT * FROM knowledge_docs WHERE user_id = $1 ORDER BY created_at DESC", [userId]),
  );
}

export function saveKnowledgeDoc(doc: KnowledgeDocInput): Promise<void> {
  return forCurrentUser(undefined, async (db, userId) => {
    await db.execute(
      "INSERT INTO knowledge_docs (id, filename, content, pinned, created_at, user_id) VALUES ($1, $2, $3, $4, $5, $6)",
      [doc.id, doc.filename, doc.content, doc.pinned ? 1 : 0, doc.createdAt, userId],
    );
  });
}

export function deleteKnowledgeDoc(id: string): Promise<void> {
  return forCurrentUser(undefined, async (db, userId) => {
    await db.execute("DELETE FROM knowledge_docs WHERE id = $1 AND user_id = $2", [id, userId]);
  });
}

export function toggleKnowledgeDocPinned(id: string): Promise<void> {
  return forCurrentUser(undefined, async (db, userId) => {
    await db.execute(
      "UPDATE knowledge_docs SET pinned = CASE WHEN pinned = 0 THEN 1 ELSE 0 END WHERE id = $1 AND user_id = $2",
      [id, userId],
    );
  });
}

// --- lab results and analytics events ------------------------------------------------------

export interface LabResultInput {
  id: string;
  testType: string;
  runAt: string;
  resultJson: string;
}

export interface AnalyticsEventInput {
  id: string;
  eventType: string;
  tokensSaved: number;
  costSaved: number;
  compressionRatio: number;
  model: string | null;
  ts: string;
}

export function loadLabResults(): Promise<Record<string, unknown>[]> {
  return forCurrentUser([], (db, userId) =>
    db.select("SELECT * FROM lab_results WHERE user_id = $1 ORDER BY run_at DESC", [userId]),
  );
}

export function saveLabResult(result: LabResultInput): Promise<void> {
  return forCurrentUser(undefined, async (db, userId) => {
    await db.execute(
      "INSERT INTO lab_results (id, test_type, run_at, result_json, user_id) VALUES ($1, $2, $3, $4, $5)",
      [result.id, result.testType, result.runAt, result.resultJson, userId],
    );
  });
}

export function saveAnalyticsEvent(event: AnalyticsEventInput): Promise<void> {
  return forCurrentUser(undefined, async (db, userId) => {
    await db.execute(
      `INSERT INTO analytics_events (id, event_type, tokens_saved, cost_saved, compression_ratio, model, ts, user_id)
       VALUES ($1, $2, $3, $4, $5, $6, $7, $8)`,
      [
        event.id,
        event.eventType,
        event.tokensSaved,
        event.costSaved,
        event.compressionRatio,
        event.model ?? null,
        event.ts,
        userId,
      ],
    );
  });
}

export interface AnalyticsEventRow {
  event_type: string;
  tokens_saved: number;
  cost_saved: number;
  compression_ratio: number;
  model: string | null;
  ts: string;
}

/** The user's events of the last `days` days, oldest first. */
export function getAnalyticsEvents(days = 30): Promise<AnalyticsEventRow[]> {
  return forCurrentUser([], async (db, userId) => {
    const since = new Date(Date.now() - days * 86_400_000).toISOString();
    return db.select<AnalyticsEventRow>(
      `SELECT event_type, tokens_saved, cost_saved, compression_ratio, model, ts FROM analytics_events
        WHERE user_id = $1 AND ts > $2 ORDER BY ts ASC`,
      [userId, since],
    );
  });
}

// --- model cache ---------------------------------------------------------------------------

export interface ModelInput {
  id: string;
  name: string;
  provider: string;
  providerKey: string;
  inputPricePer1k: number;
  outputPricePer1k: number;
  available: boolean;
}

export async function loadModels(): Promise<Record<string, unknown>[]> {
  const db = await getDb();
  return db.select("SELECT * FROM models ORDER BY provider, name");
}

export async function saveModels(models: readonly ModelInput[]): Promise<void> {
  const db = await getDb();
  const updatedAt = nowIso();
  for (const m of models) {
    await db.execute(
      `INSERT OR REPLACE INTO models
         (id, name, provider, provider_key, input_price_per_1k, output_price_per_1k, available, updated_at)
       VALUES ($1, $2, $3, $4, $5, $6, $7, $8)`,
      [m.id, m.name, m.provider, m.providerKey, m.inputPricePer1k, m.outputPricePer1k, m.available ? 1 : 0, updatedAt],
    );
  }
}

export async function getModelsLastUpdated(): Promise<string | null> {
  const db = await getDb();
  const rows = await db.select<{ last: string | null }>("SELECT MAX(updated_at) AS last FROM models");
  return rows[0]?.last ?? null;
}

// --- wipe ----------------------------------------------------------------------------------

export interface WipeCounts {
  conversations: number;
  messages: number;
  knowledgeDocs: number;
  labResults: number;
  analyticsEvents: number;
  auditEvents: number;
}

const WIPED_TABLES = ["messages", "conversations", "knowledge_docs", "lab_results", "analytics_events", "audit_log"];

/** Deletes every local row of the signed-in user, all of it or nothing, and answers how many there were. */
export async function wipeAllUserData(): Promise<WipeCounts> {
  const db = await getDb();
  const userId = await currentUserId(db);
  if (!userId) throw new Error("Ingen innlogget bruker — logg inn før nullstilling");
  const count = (table: string, as: string) => `(SELECT COUNT(*) FROM ${table} WHERE user_id = $1) AS ${as}`;
  // counted and deleted in the same transaction, so the counts are what was deleted
  const rows = await db.atomically<Partial<WipeCounts>>(
    `SELECT ${count("conversations", "conversations")}, ${count("messages", "messages")},
            ${count("knowledge_docs", "knowledgeDocs")}, ${count("lab_results", "labResults")},
            ${count("analytics_events", "analyticsEvents")}, ${count("audit_log", "auditEvents")};
     ${WIPED_TABLES.map((t) => `DELETE FROM ${t} WHERE user_id = $1`).join(";\n     ")}`,
    [userId],
  );
  const c = rows[0] ?? {};
  return {
    conversations: c.conversations ?? 0,
    messages: c.messages ?? 0,
    knowledgeDocs: c.knowledgeDocs ?? 0,
    labResults: c.labResults ?? 0,
    analyticsEvents: c.analyticsEvents ?? 0,
    auditEvents: c.auditEvents ?? 0,
  };
}
