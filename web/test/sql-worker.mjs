// One SQLite connection on its own thread, as the program's SQL bridge keeps one per loaded
// database (shared by all windows) and answers its calls in arrival order.
// Like the native bridge: every statement of a text runs in turn, each to its end; parameters
// bind by their number ($3, ?3, :3 and @3 all take the third value; an anonymous ? its own
// position); booleans as 1/0, objects and arrays as their JSON text, whole numbers as INTEGER;
// a select answers blocks of column names and rows, values typed by storage class, blobs as lists
// of bytes; ATTACH, DETACH and fts3_tokenizer are refused with the program's texts; a call that
// fails inside a transaction it opened rolls it back.
// (Statement texts are split at top-level semicolons, outside a trigger's BEGIN … END.)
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
  // the program's authorizer refuses this function where a statement calls it (see deniedCall);
  // a call from a view or a trigger body reaches these, as it reaches the program's replacements
  for (const arity of [1, 2]) {
    const refuse = () => {
      throw new Error("not authorized to use function: fts3_tokenizer");
    };
    Object.defineProperty(refuse, "length", { value: arity });
    db.function("fts3_tokenizer", refuse);
  }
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
    const bare = text.replace(/--[^\n]*|\/\*[\s\S]*?\*\//g, " ").trim();
    // a trigger's body holds statements of its own: the text goes on to its END
    if (end < n && /^CREATE\s+(TEMP\s+|TEMPORARY\s+)?TRIGGER\b/i.test(bare) && !/\bEND$/i.test(bare)) return false;
    if (bare) out.push({ text, params, bare });
    params = [];
    start = end + 1;
    return true;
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

// A whole number crosses as JSON digits, which the program binds as INTEGER while they fit in
// 64 bits; anything else is REAL.
function bindValue(v) {
  if (v === null || v === undefined) return null;
  if (typeof v === "boolean") return v ? 1n : 0n;
  if (typeof v === "number") return Number.isInteger(v) && v >= -(2 ** 63) && v < 2 ** 63 ? BigInt(v) : v;
  if (typeof v === "string") return v;
  return JSON.stringify(v);
}

// The arguments for better-sqlite3, checked as the program checks them. SQLite numbers the
// parameters: "?N" takes slot N, a new "$N", ":N" or "@N" and every "?" the slot after the highest
// so far; "?5" leaves the unnamed slots 1 to 4, which better-sqlite3 fills in order from the list
// of anonymous values. The program goes through the slots in order and binds each to the value of
// its number (an unnamed slot: its own position).
function bindings(params, values) {
  const slots = []; // slot index - 1 -> name, or null when unnamed
  const byName = new Map();
  for (const p of params) {
    if (p === "?") {
      slots.push(null);
    } else if (p[0] === "?" && /^[0-9]{1,9}$/.test(p.slice(1)) && Number(p.slice(1)) > 0) {
      const n = Number(p.slice(1));
      while (slots.length < n) slots.push(null);
      slots[n - 1] = p;
      byName.set(p, n);
    } else if (!byName.has(p)) {
      slots.push(p);
      byName.set(p, slots.length);
    }
  }
  const named = {};
  const anonymous = [];
  const tooFew = (name) => `parameter ${name} has no value: ${values.length} values were given`;
  for (let i = 1; i <= slots.length; i++) {
    const name = slots[i - 1];
    if (name === null) {
      if (i > values.length) {
        // a slot the text never names, before a numbered parameter (which reports its own value)
        if (slots.slice(i).some((s) => s !== null)) {
          anonymous.push(null);
          continue;
        }
        throw tooFew("?");
      }
      anonymous.push(bindValue(values[i - 1]));
      continue;
    }
    const digits = name.slice(1);
    if (!/^[0-9]{1,9}$/.test(digits) || Number(digits) === 0)
      throw `parameter ${name} is not numbered: values bind to $1, $2, ...`;
    const number = Number(digits);
    if (number > values.length) throw tooFew(name);
    named[digits] = bindValue(values[number - 1]);
  }
  return Object.keys(named).length ? [...anonymous, named] : anonymous;
}

function rowValue(v) {
  if (typeof v === "bigint") return Number(v);
  if (Buffer.isBuffer(v)) return Array.from(v);
  if (v === Infinity || v === -Infinity) return null;
  return v;
}

// What the program's authorizer refuses when the statement is prepared: ATTACH and DETACH, and
// fts3_tokenizer called by the statement itself (named as written).
function deniedCall(bare) {
  if (/^(ATTACH|DETACH)\b/i.test(bare)) return "not authorized";
  if (/^CREATE\s+(TEMP\s+|TEMPORARY\s+)?(TRIGGER|VIEW)\b/i.test(bare)) return null;
  const call = /(?:^|[^\w$])(fts3_tokenizer)\s*\(/i.exec(
    bare.replace(/'(?:[^']|'')*'|"(?:[^"]|"")*"|\[[^\]]*\]|`[^`]*`/g, "''"),
  );
  return call ? `not authorized to use function: ${call[1]}` : null;
}

let counters = null;

function run(keepRows, sql, values) {
  counters ??= db.prepare("SELECT changes() AS changes, total_changes() AS total, last_insert_rowid() AS id");
  const result = { rows: [], rowsAffected: 0, lastInsertId: 0 };
  for (const { text, params, bare } of split(sql)) {
    const denied = deniedCall(bare);
    if (denied) throw denied;
    const stmt = db.prepare(text);
    const args = bindings(params, values);
    const before = counters.get().total;
    if (stmt.reader) {
      const rows = stmt.raw(true).all(...args);
      if (keepRows && rows.length)
        result.rows.push({ columns: stmt.columns().map((c) => c.name), rows: rows.map((r) => r.map(rowValue)) });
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
    const wasInTransaction = db.inTransaction;
    let r;
    try {
      r = run(op === "select", query, values ?? []);
    } catch (e) {
      // a transaction this call opened does not outlive its failure (the windows share the connection)
      if (!wasInTransaction && db.inTransaction) db.exec("ROLLBACK");
      throw e;
    }
    reply(true, op === "select" ? r.rows : { rowsAffected: r.rowsAffected, lastInsertId: r.lastInsertId });
  } catch (e) {
    reply(false, typeof e === "string" ? e : e && e.message ? e.message : String(e));
  }
});
