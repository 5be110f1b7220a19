// One SQLite connection on its own thread, as the program's SQL bridge keeps one per loaded
// database (shared by all windows) and answers its calls in arrival order.
// Like the native bridge: every statement of a text runs in turn, each to its end; parameters
// bind by their number ($3, ?3, :3 and @3 all take the third value; an anonymous ? its own
// position); booleans as 1/0, objects and arrays as their JSON text, whole numbers as INTEGER;
// rows come back keyed by column, typed by storage class, blobs as lists of bytes.
// (Statement texts are split at top-level semicolons, so a trigger body cannot be sent here.)
import { closeSync, fchmodSync, openSync } from "node:fs";
import { parentPort, workerData } from "node:worker_threads";
import Database from "better-sqlite3";

let db = null;
let openError = null;
try {
  // owner-only before SQLite opens it, as the program does
  const fd = openSync(workerData.path, "a", 0o600);
  fchmodSync(fd, 0o600);
  closeSync(fd);
  // timeout 0: no busy wait until the page sets one, as with a plain SQLite connection
  db = new Database(workerData.path, { timeout: 0 });
} catch (e) {
  openError = "unable to open database file: " + (e && e.message ? e.message : String(e));
}

// Splits a text into statements and finds each statement's parameters, skipping quoted text
// and comments.
function split(sql) {
  const out = [];
  let start = 0;
  let params = [];
  let i = 0;
  const n = sql.length;
  const push = (end) => {
    const text = sql.slice(start, end);
    const bare = text.replace(/--[^\n]*|\/\*[\s\S]*?\*\//g, "").trim();
    if (bare) out.push({ text, params });
    params = [];
    start = end + 1;
  };
  while (i < n) {
    const c = sql[i];
    if (c === "'" || c === '"' || c === "`" || c === "[") {
      const close = c === "[" ? "]" : c;
      i++;
      while (i < n && !(sql[i] === close && sql[i + 1] !== close)) i += sql[i] === close ? 2 : 1;
      i++;
    } else if (c === "-" && sql[i + 1] === "-") {
      while (i < n && sql[i] !== "\n") i++;
    } else if (c === "/" && sql[i + 1] === "*") {
      const end = sql.indexOf("*/", i + 2);
      i = end < 0 ? n : end + 2;
    } else if (c === ";") {
      push(i);
      i++;
    } else if (c === "?") {
      let j = i + 1;
      while (j < n && /[0-9]/.test(sql[j])) j++;
      params.push(sql.slice(i, j));
      i = j;
    } else if ((c === "$" || c === ":" || c === "@") && /[A-Za-z0-9_]/.test(sql[i + 1] ?? "")) {
      let j = i + 1;
      while (j < n && /[A-Za-z0-9_]/.test(sql[j])) j++;
      params.push(sql.slice(i, j));
      i = j;
    } else i++;
  }
  push(n);
  return out;
}

function bindValue(v) {
  if (v === null || v === undefined) return null;
  if (typeof v === "boolean") return v ? 1n : 0n;
  if (typeof v === "number") return Number.isInteger(v) && Math.abs(v) <= Number.MAX_SAFE_INTEGER ? BigInt(v) : v;
  if (typeof v === "string") return v;
  return JSON.stringify(v);
}

// The arguments for better-sqlite3: anonymous values in order, then the numbered ones by name.
function bindings(params, values) {
  const named = {};
  const anonymous = [];
  const seen = new Set();
  let highest = 0;
  for (const p of params) {
    if (p === "?") {
      highest++;
      if (highest > values.length) throw `parameter ? has no value: ${values.length} values were given`;
      anonymous.push(bindValue(values[highest - 1]));
      continue;
    }
    const digits = p.slice(1);
    if (!/^[0-9]{1,9}$/.test(digits) || Number(digits) === 0)
      throw `parameter ${p} is not numbered: values bind to $1, $2, ...`;
    const number = Number(digits);
    if (!seen.has(p)) {
      seen.add(p);
      highest = p[0] === "?" ? Math.max(highest, number) : highest + 1;
    }
    if (number > values.length) throw `parameter ${p} has no value: ${values.length} values were given`;
    named[digits] = bindValue(values[number - 1]);
  }
  return Object.keys(named).length ? [...anonymous, named] : anonymous;
}

function rowValue(v) {
  if (typeof v === "bigint") return Number(v);
  if (Buffer.isBuffer(v)) return Array.from(v);
  return v;
}

let counters = null;

function run(keepRows, sql, values) {
  counters ??= db.prepare("SELECT changes() AS changes, total_changes() AS total, last_insert_rowid() AS id");
  const result = { rows: [], rowsAffected: 0, lastInsertId: 0 };
  for (const { text, params } of split(sql)) {
    const stmt = db.prepare(text);
    const args = bindings(params, values);
    const before = counters.get().total;
    if (stmt.reader) {
      const rows = stmt.all(...args);
      if (keepRows)
        for (const r of rows) {
          const out = {};
          for (const [k, v] of Object.entries(r)) out[k] = rowValue(v);
          result.rows.push(out);
        }
    } else stmt.run(...args);
    const after = counters.get();
    if (after.total !== before) result.rowsAffected += after.changes;
    result.lastInsertId = Number(after.id);
  }
  return result;
}

parentPort.on("message", ({ id, op, query, values }) => {
  const reply = (ok, value) => parentPort.postMessage(ok ? { id, ok, value } : { id, ok, error: value });
  if (op === "ping") return reply(openError === null, openError ?? true);
  if (op === "close") {
    db?.close();
    return reply(true, true);
  }
  try {
    if (openError !== null) throw openError;
    const r = run(op === "select", query, values ?? []);
    reply(true, op === "select" ? r.rows : { rowsAffected: r.rowsAffected, lastInsertId: r.lastInsertId });
  } catch (e) {
    reply(false, typeof e === "string" ? e : e && e.message ? e.message : String(e));
  }
});
