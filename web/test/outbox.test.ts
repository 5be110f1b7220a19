// The outbox on a real SQLite file with scripted answers: status classes, the journal row of a
// direct attempt, merging and thinning of one kind's rows, back-off and giving up, the drain's
// order and stops, corrupt rows, URLs, headers that are never stored, time limits, two windows and
// two accounts.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ApiRequest } from "@/lib/bridge";
import type { OutboxRow as Row } from "@/lib/outbox";
import { createTestProgram, installBridge, type TestProgram } from "./bridge";
import { captureConsole, rawDb, tempDataDir } from "./helpers";
import {
  closeServices,
  deferred,
  fakeTimers,
  flush,
  json,
  openServices,
  openServiceWindow,
  storeSignIn,
  until,
  type ServiceWindow,
  type Web,
} from "./services";

const THEME = "https://tolmar.example/api/me/theme";
const SETTINGS = "https://tolmar.example/api/me/api-settings";

let data: ReturnType<typeof tempDataDir>;
let web: Web;
let program: TestProgram;
let w: ServiceWindow;
let log: ReturnType<typeof captureConsole>;

beforeEach(async () => {
  ({ data, web, program, w } = await openServices());
  storeSignIn(program);
  await w.db.getDb();
  log = captureConsole();
});

afterEach(async () => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  log.restore();
  await closeServices({ program, data }, programs);
  programs.length = 0;
});
const programs: TestProgram[] = [];

function rows(): Row[] {
  const db = rawDb(data.dbPath);
  const r = db.prepare("SELECT * FROM outbox ORDER BY created_at, id").all() as Row[];
  db.close();
  return r;
}

function insertRow(row: Partial<Row> & { id: string }) {
  const now = new Date().toISOString();
  const full: Row = {
    endpoint: "/api/me/theme",
    method: "PUT",
    body: '{"theme":"light"}',
    headers: "{}",
    created_at: now,
    attempts: 0,
    next_retry_at: now,
    last_error: null,
    kind: "theme",
    dedupe_key: "theme",
    user_id: "sub-1",
    ...row,
  };
  const db = rawDb(data.dbPath);
  db.prepare(
    `INSERT INTO outbox (id, endpoint, method, body, headers, created_at, attempts, next_retry_at, last_error, kind, dedupe_key, user_id)
     VALUES (@id, @endpoint, @method, @body, @headers, @created_at, @attempts, @next_retry_at, @last_error, @kind, @dedupe_key, @user_id)`,
  ).run(full);
  db.close();
}

const theme = (value: string) => ({
  endpoint: "/api/me/theme",
  method: "PUT",
  body: { theme: value },
  kind: "theme",
  dedupeKey: "theme",
});
const apiSettings = (body: Record<string, unknown>) => ({
  endpoint: "/api/me/api-settings",
  method: "PUT",
  body,
  kind: "api-settings",
  dedupeKey: "api-settings",
});
const bodyOf = (r: Row) => JSON.parse(r.body as string);

describe("the direct attempt", () => {
  it.each([
    [200, true, "none"],
    [204, true, "none"],
    [404, false, "none"],
    [409, false, "none"],
    [401, false, "due"],
    [408, false, "due"],
    [425, false, "due"],
    [429, false, "due"],
    [500, false, "due"],
    [503, false, "due"],
  ])("answered %i: sent %s, row %s", async (status, sent, stored) => {
    web.on("PUT", THEME, json(status, "answer"));
    expect(await w.outbox.sendOrEnqueue(theme("light"))).toBe(sent);
    const [req] = web.log;
    expect(req).toEqual({
      url: THEME,
      method: "PUT",
      headers: { Accept: "application/json", "Content-Type": "application/json", Authorization: "Bearer at-1" },
      body: '{"theme":"light"}',
    });
    const r = rows();
    if (stored === "none") expect(r).toEqual([]);
    else {
      expect(r).toHaveLength(1);
      expect(r[0]).toMatchObject({
        attempts: 0,
        body: '{"theme":"light"}',
        headers: "{}",
        kind: "theme",
        dedupe_key: "theme",
        user_id: "sub-1",
        last_error: null,
      });
      expect(r[0].next_retry_at).toBe(r[0].created_at);
    }
    const warned = log.lines.filter((l) => l.startsWith("[outbox]"));
    expect(warned).toEqual(
      status === 404 || status === 409 ? [`[outbox] theme PUT → ${status}, NOT enqueuing (non-retryable)`] : [],
    );
  });

  it("a request that throws is stored with a warning", async () => {
    web.on("PUT", THEME, () => {
      throw "Request failed: connection refused (url: x, method: PUT)";
    });
    expect(await w.outbox.sendOrEnqueue(theme("dark"))).toBe(false);
    expect(rows()).toHaveLength(1);
    expect(log.lines).toEqual([
      "[outbox] theme direct attempt threw, falling back to queue: Request failed: connection refused (url: x, method: PUT)",
    ]);
  });

  it("is journalled first, held back from drains while it runs, and replayed after its window died", async () => {
    fakeTimers();
    const held = deferred<ReturnType<typeof json>>();
    web.on("PUT", THEME, () => held.promise);
    void w.outbox.sendOrEnqueue(theme("light"));
    await until(() => web.log.length === 1, "the direct attempt");
    const [journal] = rows();
    expect(Date.parse(journal.next_retry_at) - Date.parse(journal.created_at)).toBe(60_000);
    await w.outbox.drainOutbox();
    expect(web.log).toHaveLength(1);

    // the program is killed mid-attempt; the next run finds the row once its hold has passed
    for (const win of [...program.windows]) await win.close();
    const next = createTestProgram(data.dir);
    programs.push(next);
    storeSignIn(next);
    const later = await openServiceWindow({ dataDir: data.dir, program: next, http: (r) => web.handle(r) });
    installBridge(later.bridge);
    web.on("PUT", THEME, json(200, "{}"));
    await later.outbox.drainOutbox();
    expect(web.log).toHaveLength(1);
    vi.setSystemTime(Date.now() + 60_000);
    await later.outbox.drainOutbox();
    expect(web.log).toHaveLength(2);
    expect(web.log[1].headers["Idempotency-Key"]).toBe(journal.id);
    expect(web.log[1].body).toBe('{"theme":"light"}');
    expect(rows()).toEqual([]);
  });

  it("a direct attempt that hangs is given up after 30 s and its row becomes due", async () => {
    fakeTimers();
    web.on("PUT", THEME, () => new Promise(() => undefined));
    const sent = w.outbox.sendOrEnqueue(theme("light"));
    await until(() => web.log.length === 1, "the direct attempt");
    await vi.advanceTimersByTimeAsync(30_000);
    expect(await sent).toBe(false);
    const [r] = rows();
    expect(r.next_retry_at).toBe(r.created_at);
  });
});

describe("one kind's rows", () => {
  it("a newer row merges the object bodies it replaces, newer members winning, for both ways in", async () => {
    fakeTimers();
    web.on("PUT", SETTINGS, json(503, "busy"));
    await w.outbox.sendOrEnqueue(apiSettings({ apiMode: "own-key" }));
    vi.advanceTimersByTime(5);
    await w.outbox.sendOrEnqueue(apiSettings({ useProxy: false }));
    expect(rows().map(bodyOf)).toEqual([{ apiMode: "own-key", useProxy: false }]);
    vi.advanceTimersByTime(5);
    await w.outbox.enqueueOutbox(apiSettings({ apiMode: "varn-credits", extra: { a: [1, "x", null] } }));
    const [r] = rows();
    expect(bodyOf(r)).toEqual({ apiMode: "varn-credits", useProxy: false, extra: { a: [1, "x", null] } });
    // a body that is no object replaces
    vi.advanceTimersByTime(5);
    await w.outbox.enqueueOutbox({ ...apiSettings({}), body: "raw text" });
    expect(rows().map((x) => x.body)).toEqual(["raw text"]);
    // a request without dedupe key merges nothing
    await w.outbox.enqueueOutbox({ ...apiSettings({ b: 1 }), dedupeKey: undefined });
    expect(rows()).toHaveLength(2);
  });

  it("after a direct success the older rows lose the members it sent; an emptied row goes", async () => {
    fakeTimers();
    web.on("PUT", SETTINGS, json(503, "busy"));
    await w.outbox.sendOrEnqueue(apiSettings({ apiMode: "own-key", useProxy: false }));
    insertRow({
      id: "given-up",
      kind: "api-settings",
      dedupe_key: "api-settings",
      attempts: 6,
      body: '{"apiMode":"own-key"}',
      created_at: "2020-01-01T00:00:00.000Z",
    });
    vi.advanceTimersByTime(5);
    web.on("PUT", SETTINGS, json(200, "{}"));
    expect(await w.outbox.sendOrEnqueue(apiSettings({ apiMode: "varn-credits" }))).toBe(true);
    // the queued older value of apiMode would undo the one just sent
    expect(rows().map(bodyOf)).toEqual([{ useProxy: false }]);
    vi.advanceTimersByTime(5);
    web.on("PUT", SETTINGS, json(400, "bad"));
    expect(await w.outbox.sendOrEnqueue(apiSettings({ useProxy: true }))).toBe(false);
    expect(rows()).toEqual([]);
  });

  it("another account's row of the same kind is neither merged nor thinned nor replayed", async () => {
    fakeTimers();
    insertRow({
      id: "theirs",
      body: '{"theme":"dark","x":1}',
      user_id: "other",
      created_at: "2020-01-01T00:00:00.000Z",
      next_retry_at: "2020-01-01T00:00:00.000Z",
    });
    insertRow({
      id: "anyone",
      body: '{"theme":"dark"}',
      user_id: null,
      kind: "currency",
      dedupe_key: "currency",
      endpoint: "/api/me/currency",
      created_at: "2020-01-01T00:00:01.000Z",
      next_retry_at: "2020-01-01T00:00:01.000Z",
    });
    web.on("PUT", THEME, json(503, "busy"));
    await w.outbox.sendOrEnqueue(theme("light"));
    expect(rows().map((r) => [r.id === "theirs" ? "theirs" : r.user_id, r.body])).toEqual([
      ["theirs", '{"theme":"dark","x":1}'],
      [null, '{"theme":"dark"}'],
      ["sub-1", '{"theme":"light"}'],
    ]);
    web.on("PUT", THEME, json(200, "{}"));
    web.on("PUT", "https://tolmar.example/api/me/currency", json(200, "{}"));
    await w.outbox.drainOutbox();
    expect(web.log.slice(1).map((r) => r.body)).toEqual(['{"theme":"dark"}', '{"theme":"light"}']);
    expect(rows().map((r) => r.id)).toEqual(["theirs"]);

    // signed out: only rows of no account go out
    program.credentials.entries.clear();
    insertRow({ id: "mine-later", user_id: "sub-1" });
    await w.outbox.drainOutbox();
    expect(
      rows()
        .map((r) => r.id)
        .sort(),
    ).toEqual(["mine-later", "theirs"]);
  });
});

describe("the drain", () => {
  it("reads the id token only when a row is due", async () => {
    const idReads = () => program.credentials.calls.filter(([op, key]) => op === "get" && key === "ID_TOKEN").length;
    web.on("PUT", THEME, json(200, "{}"));
    insertRow({ id: "later", next_retry_at: "2999-01-01T00:00:00.000Z" });
    const before = idReads();
    await w.outbox.drainOutbox();
    expect(idReads()).toBe(before);
    expect(web.log).toEqual([]);
    insertRow({ id: "due", created_at: "2020-01-01T00:00:00.000Z", next_retry_at: "2020-01-01T00:00:00.000Z" });
    await w.outbox.drainOutbox();
    expect(idReads()).toBeGreaterThan(before);
    expect(web.log.map((r) => r.headers["Idempotency-Key"])).toEqual(["due"]);
    expect(rows().map((r) => r.id)).toEqual(["later"]);
  });

  it("backs off 1 min, 5 min, 15 min, 1 h, 4 h and gives up at the sixth failure", async () => {
    fakeTimers();
    web.on("PUT", THEME, json(503, "busy"));
    await w.outbox.enqueueOutbox(theme("light"));
    const steps = [60_000, 300_000, 900_000, 3_600_000, 14_400_000];
    for (const [i, delay] of steps.entries()) {
      const now = Date.now();
      await w.outbox.drainOutbox();
      const [r] = rows();
      expect(r.attempts).toBe(i + 1);
      expect(Date.parse(r.next_retry_at) - now).toBe(delay);
      expect(r.last_error).toBe("HTTP 503: busy");
      // not due before its time
      vi.setSystemTime(now + delay - 1);
      await w.outbox.drainOutbox();
      expect(web.log).toHaveLength(i + 1);
      vi.setSystemTime(now + delay);
    }
    const before = rows()[0].next_retry_at;
    web.on("PUT", THEME, json(502, "<html>gone</html>"));
    await w.outbox.drainOutbox();
    const [r] = rows();
    expect(r).toMatchObject({ attempts: 6, last_error: "HTTP 502: <html>gone</html>", next_retry_at: before });
    expect(log.lines.at(-1)).toBe("[outbox] theme gave up after 6 attempts: HTTP 502: <html>gone</html>");
    expect([await w.outbox.countPendingOutbox(), await w.outbox.countFailedOutbox()]).toEqual([0, 1]);
    vi.setSystemTime(Date.now() + 30 * 24 * 3600_000);
    await w.outbox.drainOutbox();
    expect(web.log).toHaveLength(6);
  });

  it("stops at the first row that asks for a retry; a dropped row lets it go on", async () => {
    fakeTimers();
    const at = (s: number) => new Date(Date.now() - 60_000 + s * 1000).toISOString();
    insertRow({ id: "r1", created_at: at(1), next_retry_at: at(1), endpoint: "/api/me/one" });
    insertRow({
      id: "r2",
      created_at: at(2),
      next_retry_at: at(2),
      endpoint: "https://www.tolmar.example/api/two",
      kind: "k2",
      dedupe_key: null,
    });
    insertRow({
      id: "r3",
      created_at: at(3),
      next_retry_at: at(3),
      endpoint: "api/me/three",
      kind: "k3",
      dedupe_key: null,
      body: null,
    });
    web.on("PUT", "https://tolmar.example/api/me/one", json(503, "busy"));
    await w.outbox.drainOutbox();
    expect(web.log.map((r) => r.url)).toEqual(["https://tolmar.example/api/me/one"]);
    expect(rows().map((r) => [r.id, r.attempts])).toEqual([
      ["r1", 1],
      ["r2", 0],
      ["r3", 0],
    ]);

    vi.setSystemTime(Date.now() + 60_000);
    web.on("PUT", "https://tolmar.example/api/me/one", json(400, "no"));
    web.on("PUT", "https://www.tolmar.example/api/two", json(200, "{}"));
    web.on("PUT", "https://tolmar.example/api/me/three", json(200, "{}"));
    await w.outbox.drainOutbox();
    expect(
      web.log.slice(1).map((r) => [r.url, r.headers["Idempotency-Key"], r.headers["Content-Type"] ?? null]),
    ).toEqual([
      ["https://tolmar.example/api/me/one", "r1", "application/json"],
      ["https://www.tolmar.example/api/two", "r2", "application/json"],
      ["https://tolmar.example/api/me/three", "r3", null],
    ]);
    expect(rows()).toEqual([]);
    expect(log.lines).toContain("[outbox] theme PUT https://tolmar.example/api/me/one → 400, dropping (non-retryable)");
  });

  it("a row whose headers are not JSON is deleted unsent", async () => {
    insertRow({ id: "bad", headers: "{not json", created_at: "2020-01-01T00:00:00.000Z" });
    insertRow({ id: "good", created_at: "2020-01-01T00:00:01.000Z" });
    web.on("PUT", THEME, json(200, "{}"));
    await w.outbox.drainOutbox();
    expect(web.log.map((r) => r.headers["Idempotency-Key"])).toEqual(["good"]);
    expect(rows()).toEqual([]);
    expect(log.lines[0]).toMatch(/^\[outbox\] parseRow: corrupt headers for bad, dropping row: /);
  });

  it("never stores Authorization or X-Varn-Key; a replay takes the access token of its time", async () => {
    web.on("PUT", THEME, json(503, "busy"));
    const headers = {
      Authorization: "Bearer someone-else",
      "X-VARN-KEY": "vk-secret",
      authorization: "Bearer x",
      "X-Trace": "t-1",
    };
    await w.outbox.sendOrEnqueue({ ...theme("light"), headers });
    expect(web.log[0].headers).toEqual({
      Accept: "application/json",
      "X-VARN-KEY": "vk-secret",
      "X-Trace": "t-1",
      "Content-Type": "application/json",
      Authorization: "Bearer at-1",
    });
    const [r] = rows();
    expect(JSON.parse(r.headers as string)).toEqual({ "X-Trace": "t-1" });
    program.credentials.entries.set("AUTH_TOKEN", "at-2");
    web.on("PUT", THEME, json(200, "{}"));
    await w.outbox.drainOutbox();
    expect(web.log[1].headers).toEqual({
      Accept: "application/json",
      "X-Trace": "t-1",
      "Content-Type": "application/json",
      Authorization: "Bearer at-2",
      "Idempotency-Key": r.id,
    });
  });

  it("a replay that hangs counts as a failed attempt after 30 s; a drain asked for meanwhile returns at once", async () => {
    fakeTimers();
    await w.outbox.enqueueOutbox(theme("light"));
    web.on("PUT", THEME, () => new Promise(() => undefined));
    const first = w.outbox.drainOutbox();
    await until(() => web.log.length === 1, "the replay");
    await w.outbox.drainOutbox();
    expect(web.log).toHaveLength(1);
    expect(rows()[0].attempts).toBe(0);
    await vi.advanceTimersByTimeAsync(30_000);
    await first;
    expect(rows()[0]).toMatchObject({ attempts: 1, last_error: "Outbox request timed out after 30s" });
  });

  it("both windows replaying one row send the same Idempotency-Key; the row goes once", async () => {
    const quick = await openServiceWindow({
      dataDir: data.dir,
      program,
      label: "quickchat",
      http: (r) => web.handle(r),
    });
    const id = await w.outbox.enqueueOutbox(theme("light"));
    const arrived: ApiRequest[] = [];
    const both = deferred<void>();
    const applied = new Set<string>();
    web.on("PUT", THEME, async (req) => {
      arrived.push(req);
      if (arrived.length === 2) both.resolve();
      await both.promise;
      applied.add(req.headers["Idempotency-Key"]);
      return json(200, "{}");
    });
    await Promise.all([w.run(() => w.outbox.drainOutbox()), quick.run(() => quick.outbox.drainOutbox())]);
    expect(arrived.map((r) => r.headers["Idempotency-Key"])).toEqual([id, id]);
    expect([...applied]).toEqual([id]);
    expect(rows()).toEqual([]);
  });

  it("the worker drains at start, every 60 s and on focus", async () => {
    fakeTimers();
    web.on("PUT", THEME, json(200, "{}"));
    await w.outbox.enqueueOutbox(theme("a"));
    w.outbox.startOutboxWorker();
    w.outbox.startOutboxWorker();
    await until(() => web.log.length === 1, "the first drain");
    await w.outbox.enqueueOutbox({ ...theme("b"), dedupeKey: undefined });
    await vi.advanceTimersByTimeAsync(60_000);
    await until(() => web.log.length === 2, "the timer's drain");
    await w.outbox.enqueueOutbox({ ...theme("c"), dedupeKey: undefined });
    window.dispatchEvent(new Event("focus"));
    await until(() => web.log.length === 3, "the focus drain");
    // the sent row is deleted on the database's own thread, after the answer has arrived
    await until(() => rows().length === 0, "the sent rows' removal");
    await flush();
    expect(web.log.map((r) => r.body)).toEqual(['{"theme":"a"}', '{"theme":"b"}', '{"theme":"c"}']);
    expect(rows()).toEqual([]);
  });
});
