// The local audit trail of the signed-in user (table audit_log).
import { errorText } from "./bridge";
import { getDb } from "./db";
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

/** Writes one audit row for the current user; without one, nothing. Never fails its caller. */
export async function logAuditEvent(category: string, action: string, details?: string | null): Promise<void> {
  try {
    const userId = await getCurrentUserId();
    if (!userId) return;
    const db = await getDb();
    await db.execute(
      "INSERT INTO audit_log (id, user_id, category, action, details, ts) VALUES ($1, $2, $3, $4, $5, $6)",
      [crypto.randomUUID(), userId, category, action, details ?? null, new Date().toISOString()],
    );
  } catch (e) {
    console.warn("[auditService] logAuditEvent failed:", errorText(e));
  }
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
