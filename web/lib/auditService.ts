// The local audit trail of the signed-in user (table audit_log).
import { errorText, type SqlValue } from "./bridge";
import { getDb, openedDb } from "./db";
import { loadSetting } from "./persistence";

export interface AuditEvent {
  id: string;
  category: string;
  action: string;
  details: string | null;
  ts: string;
}

/** The signed-in user's id (the settings row "USER_ID"), or the empty text. */
export async function getCurrentUserId(): Promise<string> {
  return (await loadSetting("USER_ID")) ?? "";
}

const COLUMNS = "INSERT INTO audit_log (id, user_id, category, action, details, ts)";
// the signed-in user is read by the statement itself, so that nothing is awaited before it is sent
const FOR_SIGNED_IN_USER = `${COLUMNS} SELECT $1, value, $2, $3, $4, $5 FROM settings WHERE key = 'USER_ID' AND value IS NOT NULL AND value != ''`;
const FOR_USER = `${COLUMNS} VALUES ($1, $6, $2, $3, $4, $5)`;

/**
 * Sends one audit statement. With the database open it goes to the native side at the call, before
 * anything is awaited: the native side runs what it has received even when the page is replaced
 * before the answer comes back, so a caller that does not wait still leaves its row.
 */
function writeAuditRow(query: string, values: SqlValue[]): Promise<void> {
  let sent: Promise<unknown>;
  try {
    const db = openedDb();
    sent = db ? db.execute(query, values) : getDb().then((opened) => opened.execute(query, values));
  } catch (e) {
    sent = Promise.reject(e);
  }
  return sent.then(
    () => undefined,
    (e) => console.warn("[auditService] logAuditEvent failed:", errorText(e)),
  );
}

const rowValues = (category: string, action: string, details?: string | null): SqlValue[] => [
  crypto.randomUUID(),
  category,
  action,
  details ?? null,
  new Date().toISOString(),
];

/** Writes one audit row for the current user; without one, nothing. Never fails its caller. */
export function logAuditEvent(category: string, action: string, details?: string | null): Promise<void> {
  return writeAuditRow(FOR_SIGNED_IN_USER, rowValues(category, action, details));
}

/** Writes one audit row for the given user (one that is signing in, before it is the current one). */
export function logAuditEventFor(
  userId: string,
  category: string,
  action: string,
  details?: string | null,
): Promise<void> {
  if (!userId) return Promise.resolve();
  return writeAuditRow(FOR_USER, [...rowValues(category, action, details), userId]);
}

/** The current user's audit rows, newest first, at most `limit`. */
export async function listAuditEvents(limit = 1000): Promise<AuditEvent[]> {
  const userId = await getCurrentUserId();
  if (!userId) return [];
  const db = await getDb();
  return db.select<AuditEvent>(
    "SELECT id, category, action, details, ts FROM audit_log WHERE user_id = $1 ORDER BY ts DESC LIMIT $2",
    [userId, limit],
  );
}
