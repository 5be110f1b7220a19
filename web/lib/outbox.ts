// Writes to the web API that must survive being offline. A write is journalled in the table
// outbox before it is tried, so a window that dies mid-request leaves it behind for the next run;
// each window's worker replays due rows in creation order with "Idempotency-Key" = the row id,
// backs off after failures and gives a row up after its sixth failed replay.
import { errorText, type HttpResult } from "./bridge";
import { currentSubject, getAccessToken } from "./authService";
import { getDb } from "./db";
import { httpRequest, withTimeLimit } from "./http";
import { getWebApiBase } from "@/store/settingsStore";

export interface OutboxRequest {
  endpoint: string;
  method: string;
  body?: unknown;
  headers?: Record<string, string>;
  kind: string;
  dedupeKey?: string;
}

/** A row of the table outbox as the database answers it. */
export interface OutboxRow {
  id: string;
  endpoint: string;
  method: string;
  body: string | null;
  headers: string | null;
  created_at: string;
  attempts: number;
  next_retry_at: string;
  last_error: string | null;
  kind: string;
  dedupe_key: string | null;
  user_id: string | null;
}

export const MAX_ATTEMPTS = 6;
const BACKOFF_MS = [60_000, 300_000, 900_000, 3_600_000, 14_400_000];
// the native request has no time limit: a hung one would hold the drain
const REQUEST_LIMIT_MS = 30_000;
const REQUEST_TIMED_OUT = "Outbox request timed out after 30s";
// a journalled row is not due while its direct attempt may still be running
const JOURNAL_HOLD_MS = 60_000;
const DRAIN_INTERVAL_MS = 60_000;

// Credentials are never stored: the replay takes the access token current at that time.
const UNSTORED_HEADERS = new Set(["authorization", "x-varn-key"]);

function newId(): string {
  if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  let tail = "";
  for (let i = 0; i < 8; i++) tail += Math.floor(Math.random() * 36).toString(36);
  return Date.now().toString(36) + "-" + tail;
}

const iso = (ms: number) => new Date(ms).toISOString();

function resolveUrl(endpoint: string): string {
  if (/^https?:\/\//i.test(endpoint)) return endpoint;
  return getWebApiBase() + (endpoint.startsWith("/") ? endpoint : "/" + endpoint);
}

function bodyText(body: unknown): string | null {
  if (body === null || body === undefined) return null;
  return typeof body === "string" ? body : JSON.stringify(body);
}

function hasHeader(headers: Record<string, string>, name: string): boolean {
  const lower = name.toLowerCase();
  return Object.keys(headers).some((k) => k.toLowerCase() === lower);
}

function storedHeaders(headers: Record<string, string> | undefined): string {
  const kept: Record<string, string> = {};
  for (const [k, v] of Object.entries(headers ?? {})) if (!UNSTORED_HEADERS.has(k.toLowerCase())) kept[k] = v;
  return JSON.stringify(kept);
}

type Outcome = { kind: "ok" } | { kind: "drop"; status: number } | { kind: "retry"; error: string; threw: boolean };

function classify(result: HttpResult): Outcome {
  const s = result.status;
  if (s >= 200 && s <= 299) return { kind: "ok" };
  if (s >= 400 && s <= 499 && s !== 401 && s !== 408 && s !== 425 && s !== 429) return { kind: "drop", status: s };
  return { kind: "retry", error: "HTTP " + s + ": " + result.body.slice(0, 200), threw: false };
}

async function send(
  url: string,
  method: string,
  headers: Record<string, string>,
  body: string | null,
): Promise<Outcome> {
  try {
    const result = await withTimeLimit(
      httpRequest(url, { method, headers, body }),
      REQUEST_LIMIT_MS,
      REQUEST_TIMED_OUT,
    );
    return classify(result);
  } catch (e) {
    return { kind: "retry", error: errorText(e), threw: true };
  }
}

// --- statements ----------------------------------------------------------------------------

const INSERT = `INSERT INTO outbox (id, endpoint, method, body, headers, created_at, attempts, next_retry_at, last_error, kind, dedupe_key, user_id)
  VALUES ($1, $2, $3, $4, $5, $6, 0, $7, NULL, $8, $9, $10)`;

// Placeholders of a row's id, kind, dedupe key and account in the values of one statement text.
interface KeyParams {
  id: string;
  kind: string;
  key: string;
  user: string;
}
const P1234: KeyParams = { id: "$1", kind: "$2", key: "$3", user: "$4" };

// The rows a row replaces: same kind, dedupe key and account, created no later than it.
const olderOfSameKey = (p: KeyParams) => `kind = ${p.kind} AND dedupe_key = ${p.key} AND user_id IS ${p.user}
  AND id <> ${p.id} AND created_at <= (SELECT created_at FROM outbox WHERE id = ${p.id})`;

// The row takes over the object members of the rows it replaces (its own members win, then the
// newer row's) and they go; a body that is no object simply replaces them.
const mergeIntoNewest = (p: KeyParams) => `UPDATE outbox SET body = (
    SELECT json_group_object(m.key, json(m.value)) FROM (
      SELECT j.key AS key, o.body -> j.fullkey AS value,
        row_number() OVER (PARTITION BY j.key ORDER BY o.id = ${p.id} DESC, o.created_at DESC) AS rn
      FROM outbox o, json_each(o.body) j
      WHERE o.kind = ${p.kind} AND o.dedupe_key = ${p.key} AND o.user_id IS ${p.user}
        AND json_valid(o.body) AND json_type(o.body) = 'object'
        AND (o.id = ${p.id} OR o.created_at <= (SELECT created_at FROM outbox WHERE id = ${p.id}))
    ) m WHERE m.rn = 1)
  WHERE id = ${p.id} AND json_valid(body) AND json_type(body) = 'object';
  DELETE FROM outbox WHERE ${olderOfSameKey(p)}`;

/** Stores a request without trying it; answers the new row's id. */
export async function enqueueOutbox(request: OutboxRequest): Promise<string> {
  const id = newId();
  const now = iso(Date.now());
  const subject = await currentSubject();
  const db = await getDb();
  const row = [
    id,
    request.endpoint,
    request.method,
    bodyText(request.body),
    storedHeaders(request.headers),
    now,
    now,
    request.kind,
    request.dedupeKey ?? null,
    subject,
  ];
  if (request.dedupeKey)
    await db.atomically(`${INSERT};\n${mergeIntoNewest({ id: "$1", kind: "$8", key: "$9", user: "$10" })}`, row);
  else await db.execute(INSERT, row);
  return id;
}

// The members a successful or dropped write sent no longer belong in the older rows of its kind:
// a replay of them would undo it. A row left empty goes.
async function thinOlderRows(
  db: Awaited<ReturnType<typeof getDb>>,
  id: string,
  request: OutboxRequest,
  subject: string | null,
  sent: string | null,
): Promise<void> {
  let members: string[] = [];
  if (request.dedupeKey && sent !== null) {
    try {
      const v: unknown = JSON.parse(sent);
      if (typeof v === "object" && v !== null && !Array.isArray(v)) members = Object.keys(v);
    } catch {
      members = [];
    }
  }
  if (members.length === 0) {
    await db.execute("DELETE FROM outbox WHERE id = $1", [id]);
    return;
  }
  const paths = members.map((m) => "$." + JSON.stringify(m));
  const placeholders = paths.map((_, i) => "$" + (i + 5)).join(", ");
  await db.atomically(
    `UPDATE outbox SET body = json_remove(body, ${placeholders})
       WHERE ${olderOfSameKey(P1234)} AND json_valid(body) AND json_type(body) = 'object';
     DELETE FROM outbox WHERE ${olderOfSameKey(P1234)} AND body = '{}';
     DELETE FROM outbox WHERE id = $1`,
    [id, request.kind, request.dedupeKey, subject, ...paths],
  );
}

/**
 * Sends a write now; when that fails in a way worth retrying, its journal row becomes due for the
 * worker. Answers true when the direct attempt succeeded.
 */
export async function sendOrEnqueue(request: OutboxRequest): Promise<boolean> {
  const url = resolveUrl(request.endpoint);
  const token = await getAccessToken();
  const subject = await currentSubject();
  const body = bodyText(request.body);

  const headers: Record<string, string> = { Accept: "application/json" };
  for (const [k, v] of Object.entries(request.headers ?? {})) {
    if (k.toLowerCase() === "accept") delete headers.Accept;
    headers[k] = v;
  }
  if (body !== null && !hasHeader(headers, "Content-Type")) headers["Content-Type"] = "application/json";
  if (token) {
    for (const k of Object.keys(headers)) if (k.toLowerCase() === "authorization") delete headers[k];
    headers.Authorization = "Bearer " + token;
  }

  // Journal first, held back from drains while this attempt runs.
  const id = newId();
  const createdMs = Date.now();
  const db = await getDb();
  await db.execute(INSERT, [
    id,
    request.endpoint,
    request.method,
    body,
    storedHeaders(request.headers),
    iso(createdMs),
    iso(createdMs + JOURNAL_HOLD_MS),
    request.kind,
    request.dedupeKey ?? null,
    subject,
  ]);

  const outcome = await send(url, request.method, headers, body);
  try {
    if (outcome.kind !== "retry") {
      if (outcome.kind === "drop")
        console.warn(`[outbox] ${request.kind} ${request.method} → ${outcome.status}, NOT enqueuing (non-retryable)`);
      await thinOlderRows(db, id, request, subject, body);
      return outcome.kind === "ok";
    }
    if (outcome.threw)
      console.warn(`[outbox] ${request.kind} direct attempt threw, falling back to queue:`, outcome.error);
    const release = "UPDATE outbox SET attempts = 0, next_retry_at = created_at WHERE id = $1";
    if (request.dedupeKey)
      await db.atomically(`${release};\n${mergeIntoNewest(P1234)}`, [id, request.kind, request.dedupeKey, subject]);
    else await db.execute(release, [id]);
  } catch (e) {
    // the journal row stays and is replayed once its hold has passed
    console.warn(`[outbox] ${request.kind} journal update failed:`, errorText(e));
    return outcome.kind === "ok";
  }
  return false;
}

// --- the drain -----------------------------------------------------------------------------

type ReplayResult = "ok" | "retry" | "gave-up";

async function replay(
  db: Awaited<ReturnType<typeof getDb>>,
  row: OutboxRow,
  stored: Record<string, string>,
): Promise<ReplayResult> {
  const url = resolveUrl(row.endpoint);
  const token = await getAccessToken();
  const headers: Record<string, string> = { Accept: "application/json" };
  for (const [k, v] of Object.entries(stored)) {
    if (k.toLowerCase() === "accept") delete headers.Accept;
    headers[k] = v;
  }
  if (row.body !== null && !hasHeader(headers, "Content-Type")) headers["Content-Type"] = "application/json";
  if (token && !hasHeader(stored, "Authorization")) headers.Authorization = "Bearer " + token;
  headers["Idempotency-Key"] = row.id;

  const outcome = await send(url, row.method, headers, row.body);
  if (outcome.kind === "ok") {
    await db.execute("DELETE FROM outbox WHERE id = $1", [row.id]);
    return "ok";
  }
  if (outcome.kind === "drop") {
    await db.execute("DELETE FROM outbox WHERE id = $1", [row.id]);
    console.warn(`[outbox] ${row.kind} ${row.method} ${url} → ${outcome.status}, dropping (non-retryable)`);
    return "ok";
  }
  const attempts = (Number(row.attempts) || 0) + 1;
  if (attempts >= MAX_ATTEMPTS) {
    await db.execute("UPDATE outbox SET attempts = $1, last_error = $2 WHERE id = $3", [
      attempts,
      outcome.error,
      row.id,
    ]);
    console.warn(`[outbox] ${row.kind} gave up after ${attempts} attempts:`, outcome.error);
    return "gave-up";
  }
  const delay = BACKOFF_MS[Math.min(attempts - 1, BACKOFF_MS.length - 1)];
  await db.execute("UPDATE outbox SET attempts = $1, next_retry_at = $2, last_error = $3 WHERE id = $4", [
    attempts,
    iso(Date.now() + delay),
    outcome.error,
    row.id,
  ]);
  return "retry";
}

let draining = false;

/** Replays the due rows of the signed-in account (and rows of no account), oldest first. */
export async function drainOutbox(): Promise<void> {
  if (draining) return;
  draining = true;
  try {
    const db = await getDb();
    const due = await db.select<OutboxRow>(
      `SELECT * FROM outbox WHERE attempts < $1 AND next_retry_at <= $2 ORDER BY created_at ASC`,
      [MAX_ATTEMPTS, iso(Date.now())],
    );
    // mostly there is nothing due, and then the id token stays unread in the credential store
    if (due.length === 0) return;
    const subject = await currentSubject();
    const rows = due.filter((row) => row.user_id === null || row.user_id === subject);
    for (const row of rows) {
      let stored: Record<string, string>;
      try {
        const parsed: unknown = JSON.parse(row.headers ?? "{}");
        if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed))
          throw new Error("headers are not an object");
        stored = parsed as Record<string, string>;
      } catch (e) {
        console.warn(`[outbox] parseRow: corrupt headers for ${row.id}, dropping row:`, errorText(e));
        await db.execute("DELETE FROM outbox WHERE id = $1", [row.id]);
        continue;
      }
      if ((await replay(db, row, stored)) === "retry") break;
    }
  } finally {
    draining = false;
  }
}

let workerStarted = false;

/** Starts this window's worker once: a drain now, every 60 s, and on focus or visibility. */
export function startOutboxWorker(): void {
  if (workerStarted) return;
  workerStarted = true;
  const drain = () => {
    drainOutbox().catch((e) => console.warn("[outbox] drain failed:", errorText(e)));
  };
  const whenVisible = () => {
    if (document.visibilityState === "visible") drain();
  };
  drain();
  setInterval(drain, DRAIN_INTERVAL_MS);
  document.addEventListener("visibilitychange", whenVisible);
  window.addEventListener("focus", whenVisible);
}

async function count(op: "<" | ">="): Promise<number> {
  const db = await getDb();
  const rows = await db.select<{ n: number }>(`SELECT COUNT(*) AS n FROM outbox WHERE attempts ${op} $1`, [
    MAX_ATTEMPTS,
  ]);
  return Number(rows[0]?.n ?? 0);
}

export const countPendingOutbox = (): Promise<number> => count("<");
export const countFailedOutbox = (): Promise<number> => count(">=");

/** Drops this account's waiting rows of one kind and dedupe key (a newer direct write supersedes them). */
export async function dropQueuedOutbox(kind: string, dedupeKey: string): Promise<void> {
  const subject = await currentSubject();
  const db = await getDb();
  await db.execute("DELETE FROM outbox WHERE kind = $1 AND dedupe_key = $2 AND user_id IS $3", [
    kind,
    dedupeKey,
    subject,
  ]);
}
