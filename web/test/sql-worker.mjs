// One SQLite connection on its own thread, as the native SQL bridge keeps one per loaded database.
// Values bind by name to $N, ?N, :N and @N (value N-1), booleans as 1/0, objects and arrays as
// their JSON text, whole numbers as INTEGER; rows come back keyed by column, typed by storage class.
import { parentPort, workerData } from "node:worker_threads";
import Database from "better-sqlite3";

// timeout 0: no busy wait until the page sets one, as with a plain SQLite connection
const db = new Database(workerData.path, { timeout: 0 });

function bindValue(v) {
  if (v === null || v === undefined) return null;
  if (typeof v === "boolean") return v ? 1n : 0n;
  if (typeof v === "number") return Number.isInteger(v) && Math.abs(v) <= Number.MAX_SAFE_INTEGER ? BigInt(v) : v;
  if (typeof v === "string") return v;
  return JSON.stringify(v);
}

function bindings(values) {
  const named = {};
  (values ?? []).forEach((v, i) => (named[String(i + 1)] = bindValue(v)));
  return named;
}

function rowValue(v) {
  if (typeof v === "bigint") return Number(v);
  if (Buffer.isBuffer(v)) return Array.from(v);
  return v;
}

function rows(list) {
  return list.map((r) => {
    const out = {};
    for (const [k, v] of Object.entries(r)) out[k] = rowValue(v);
    return out;
  });
}

function run(op, query, values) {
  const stmt = db.prepare(query);
  const args = bindings(values);
  if (op === "select") {
    if (!stmt.reader) {
      stmt.run(args);
      return [];
    }
    return rows(stmt.all(args));
  }
  // statements that answer rows (PRAGMA) run to the end
  if (stmt.reader) {
    stmt.all(args);
    return { rowsAffected: 0, lastInsertId: 0 };
  }
  const info = stmt.run(args);
  return { rowsAffected: info.changes, lastInsertId: Number(info.lastInsertRowid) };
}

parentPort.on("message", ({ id, op, query, values }) => {
  if (op === "ping") {
    parentPort.postMessage({ id, ok: true, value: true });
    return;
  }
  if (op === "close") {
    db.close();
    parentPort.postMessage({ id, ok: true, value: true });
    return;
  }
  try {
    parentPort.postMessage({ id, ok: true, value: run(op, query, values) });
  } catch (e) {
    parentPort.postMessage({ id, ok: false, error: e && e.message ? e.message : String(e) });
  }
});
