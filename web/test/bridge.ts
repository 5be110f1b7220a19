// A bridge for the front end's tests with the same interface as window.__VHX__: the SQL commands
// on a real SQLite file, an in-memory credential store with the native commands' semantics,
// scripted HTTP answers, events between the windows of one test, recorded dialogs, links and
// window operations, and text files written to disk. Arguments and answers cross as JSON, exactly as through the real bridge.
import { AsyncLocalStorage } from "node:async_hooks";
import { existsSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { ApiRequest, Bookmark, BridgeEvent, HttpResult, UnlistenFn, VhxBridge } from "@/lib/bridge";
import build from "../../native/config/build.json";
import { fileCommand, NOT_A_FILE_COMMAND, textArg } from "./fileCommands";
import { readFileBytes, readFileContent } from "./readCommands";
import { openWorkerConnection, type WorkerConnection } from "./sqlite";

// --- credential store ----------------------------------------------------------------------

export type CredentialOp = "get" | "store" | "delete";

/** The operating system's credential store as the native commands present it. */
export interface CredentialStore {
  entries: Map<string, string>;
  /** Answers an error text to make the next matching call fail, or undefined to let it run. */
  failWhen(rule: ((op: CredentialOp, key: string) => string | undefined) | null): void;
  /** Every call, as [op, key]; values are never recorded. */
  calls: [CredentialOp, string][];
}

export function createCredentialStore(): CredentialStore & {
  handle(op: CredentialOp, key: string, value?: string): string | null;
} {
  let rule: ((op: CredentialOp, key: string) => string | undefined) | null = null;
  const store = {
    entries: new Map<string, string>(),
    calls: [] as [CredentialOp, string][],
    failWhen(r: typeof rule) {
      rule = r;
    },
    handle(op: CredentialOp, key: string, value?: string): string | null {
      store.calls.push([op, key]);
      const failure = rule?.(op, key);
      if (failure !== undefined) {
        const verb = op === "get" ? "read" : op;
        throw `Failed to ${verb} credential: ${failure}`;
      }
      if (op === "get") return store.entries.get(key) ?? null;
      if (op === "store") store.entries.set(key, value as string);
      else store.entries.delete(key);
      return null;
    },
  };
  return store;
}

// --- events between windows ----------------------------------------------------------------

type Listener = { event: string; id: number; cb: (e: BridgeEvent<unknown>) => void };

export interface EventHub {
  windows: Set<TestBridge>;
  /** Sends an event as the native side does: to every web view. */
  emitNative(event: string, payload: unknown): void;
}

export function createEventHub(): EventHub {
  const hub: EventHub = {
    windows: new Set(),
    emitNative(event, payload) {
      for (const w of hub.windows) w.deliver(event, payload);
    },
  };
  return hub;
}

// --- the bridge ----------------------------------------------------------------------------

export type HttpScript = (req: ApiRequest) => HttpResult | Promise<HttpResult>;

/**
 * One step of a scripted stream: a text is the payload of one "data: " line (a chunk event),
 * "[DONE]" ends the stream there, a pause waits (an abort ends it at once, as the native side's
 * idle check does), a read failure cuts the connection.
 */
export type StreamStep = string | { pauseMs: number } | { readFailure: string };

/** The gateway's answer to a streamed request: 2xx streams `steps`; any other status is an error answer. */
export interface StreamAnswer {
  status?: number;
  headers?: Record<string, string>;
  /** the body of an error answer */
  body?: string;
  /** a wait before the answer's head */
  delayMs?: number;
  steps?: StreamStep[];
}

/** Answers `stream_chat_request`; a thrown string is the command's error text (no events then). */
export type StreamScript = (req: ApiRequest) => StreamAnswer | Promise<StreamAnswer>;

export interface TestBridgeOptions {
  label?: string;
  /** The page was loaded again after the window's web process was lost (the shell's bridge says so). */
  restarted?: boolean;
  /** The program's data directory, where "sqlite:vhx.db" is the file vhx.db. */
  dataDir: string;
  /** The user's home folder as the path facility answers it ("home" in the data directory when absent; not made). */
  home?: string;
  /** The program this window belongs to (a new one when absent): its windows share the SQL connection, credentials and events. */
  program?: TestProgram;
  credentials?: ReturnType<typeof createCredentialStore>;
  events?: EventHub;
  /** Answers `http_request` and `fetch_public_url` (the latter as a GET of its url); a thrown string is the error text. */
  http?: HttpScript;
  /** Answers the open and save dialogs in turn; a missing answer is a cancel (null), an Error a failed dialog. */
  dialogAnswers?: unknown[];
  /** The program's version as the shell's application query answers it (the built one when absent). */
  appVersion?: string;
  /** Answers `stream_chat_request` with the native command's events and generations. */
  stream?: StreamScript;
  /** Answers `read_browser_bookmarks` (none when absent); a thrown string is the error text. */
  bookmarks?: () => Bookmark[] | Promise<Bookmark[]>;
}

export interface TestBridge extends VhxBridge {
  program: TestProgram;
  credentials: ReturnType<typeof createCredentialStore>;
  events: EventHub;
  /** Every command, in order, with its arguments as they crossed. */
  calls: { cmd: string; args: Record<string, unknown> }[];
  /** Links given to the opener. */
  opened: string[];
  /** Message, ask and confirm dialogs shown. */
  messages: Record<string, unknown>[];
  /** The user's answers to the next ask and confirm dialogs, in turn; none left answers yes. */
  confirmAnswers: boolean[];
  windowState: { visible: boolean; maximized: boolean; minimized: boolean; focused: boolean };
  /** The program's SQL connection, once loaded. */
  connection(): WorkerConnection | null;
  deliver(event: string, payload: unknown): void;
  /** Answers an error text to make registering a listener for that event fail, or undefined. */
  failListenWhen(rule: ((event: string) => string | undefined) | null): void;
  /** Closes the SQL connection and leaves the event hub. */
  close(): Promise<void>;
}

const DB_NAME = "sqlite:vhx.db";

// --- the SQL bridge of one program ---------------------------------------------------------

export interface SqlBridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  connection(): WorkerConnection | null;
  closeAll(): Promise<void>;
}

const missingKey = (cmd: string, key: string) =>
  `invalid args \`${key}\` for command \`${cmd}\`: command ${cmd} missing required key ${key}`;

function sqlText(cmd: string, args: Record<string, unknown>, key: string): string {
  if (!(key in args)) throw missingKey(cmd, key);
  const v = args[key];
  if (typeof v !== "string")
    throw `invalid args \`${key}\` for command \`${cmd}\`: invalid type: ${kindOf(v)}, expected a string`;
  return v;
}

function kindOf(v: unknown): string {
  if (v === null) return "null";
  if (Array.isArray(v)) return "sequence";
  if (typeof v === "number") return Number.isInteger(v) ? "integer" : "floating point";
  if (typeof v === "object") return "map";
  return typeof v;
}

/** One connection per database for the whole program, as the native bridge keeps it. */
export function createSqlBridge(dataDir: string): SqlBridge {
  let loaded: { conn: WorkerConnection; ready: Promise<void> } | null = null;
  const closeAll = async () => {
    const l = loaded;
    loaded = null;
    if (l) await l.conn.close();
  };
  return {
    connection: () => loaded?.conn ?? null,
    closeAll,
    async invoke(cmd, args) {
      if (cmd === "load") {
        const name = sqlText(cmd, args, "db");
        if (name !== DB_NAME) throw `unable to load database ${name}: only ${DB_NAME} is available`;
        if (!loaded) {
          const conn = openWorkerConnection(join(dataDir, "vhx.db"));
          loaded = { conn, ready: conn.ready() };
        }
        const l = loaded;
        try {
          await l.ready;
        } catch (e) {
          if (loaded === l) loaded = null;
          await l.conn.close().catch(() => undefined);
          throw e;
        }
        return name;
      }
      if (cmd === "close") {
        if (args.db !== undefined && args.db !== null) {
          if (args.db !== DB_NAME || !loaded) throw `database ${String(args.db)} not loaded`;
        }
        await closeAll();
        return true;
      }
      if (cmd === "path" || cmd === "set_aside") {
        const name = sqlText(cmd, args, "db");
        if (name !== DB_NAME) throw `unable to ${cmd} database ${name}: only ${DB_NAME} is available`;
        const file = join(dataDir, "vhx.db");
        if (cmd === "path") return file;
        await closeAll();
        if (!existsSync(file)) throw `unable to set aside database: ${file} does not exist`;
        const stamp = new Date()
          .toISOString()
          .replace(/[-:]/g, "")
          .replace(/\.\d+Z$/, "Z");
        let target = join(dataDir, `vhx-damaged-${stamp}.db`);
        for (let n = 2; existsSync(target); n++) target = join(dataDir, `vhx-damaged-${stamp}-${n}.db`);
        for (const suffix of ["", "-wal", "-shm"])
          if (existsSync(file + suffix)) renameSync(file + suffix, target + suffix);
        return target;
      }
      if (cmd !== "execute" && cmd !== "select") throw `Command plugin:sql|${cmd} not found`;
      const name = sqlText(cmd, args, "db");
      const query = sqlText(cmd, args, "query");
      const values = args.values ?? [];
      if (!Array.isArray(values))
        throw `invalid args \`values\` for command \`${cmd}\`: invalid type: ${kindOf(values)}, expected a sequence`;
      if (name !== DB_NAME || !loaded) throw `database ${name} not loaded`;
      return cmd === "execute" ? loaded.conn.execute(query, values) : loaded.conn.select(query, values);
    },
  };
}

// --- a program ----------------------------------------------------------------------------

/** One running program: its windows share the SQL bridge, the credential store and the events. */
export interface TestProgram {
  dataDir: string;
  sql: SqlBridge;
  credentials: ReturnType<typeof createCredentialStore>;
  events: EventHub;
  windows: Set<TestBridge>;
}

export function createTestProgram(dataDir: string): TestProgram {
  return {
    dataDir,
    sql: createSqlBridge(dataDir),
    credentials: createCredentialStore(),
    events: createEventHub(),
    windows: new Set(),
  };
}

function crossJson<T>(v: T): T {
  return v === undefined ? v : JSON.parse(JSON.stringify(v));
}

export function createTestBridge(options: TestBridgeOptions): TestBridge {
  const label = options.label ?? "main";
  const program = options.program ?? createTestProgram(options.dataDir);
  const credentials = options.credentials ?? program.credentials;
  const events = options.events ?? program.events;
  const listeners: Listener[] = [];
  const dialogAnswers = [...(options.dialogAnswers ?? [])];
  let nextListener = 1;
  let closed = false;
  let listenRule: ((event: string) => string | undefined) | null = null;

  const windowOp = (op: string, s: TestBridge["windowState"]): unknown => {
    switch (op) {
      case "minimize":
        s.minimized = true;
        return null;
      case "unminimize":
        s.minimized = false;
        return null;
      case "toggle_maximize":
        s.maximized = !s.maximized;
        return null;
      case "hide":
        s.visible = false;
        return null;
      case "show":
        s.visible = true;
        return null;
      case "set_focus":
        s.focused = true;
        return null;
      case "close":
        s.visible = false;
        return null;
      case "start_dragging":
        return null;
      case "is_visible":
        return s.visible;
      case "is_maximized":
        return s.maximized;
    }
    throw `Command plugin:window|${op} not found`;
  };

  const home = options.home ?? join(program.dataDir, "home");

  async function answer(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    const file = fileCommand(cmd, args, home);
    if (file !== NOT_A_FILE_COMMAND) return file;
    if (cmd.startsWith("plugin:")) {
      const [facility, op] = cmd.slice("plugin:".length).split("|");
      switch (facility) {
        case "sql":
          return program.sql.invoke(op, args);
        case "event": {
          const event = args.event;
          if (typeof event !== "string" || event === "") throw `invalid args \`event\` for command \`${op}\``;
          if (op === "emit") events.emitNative(event, args.payload ?? null);
          else if (op === "emit_to") {
            for (const w of events.windows) if (w.label === args.target) w.deliver(event, args.payload ?? null);
          } else throw `Command ${cmd} not found`;
          return null;
        }
        case "dialog":
          if (op === "open" || op === "save") {
            const next = dialogAnswers.length ? dialogAnswers.shift() : null;
            if (next instanceof Error) throw next.message;
            return next;
          }
          if (op === "message" || op === "ask" || op === "confirm") {
            bridge.messages.push({ kind: op, ...args });
            return op === "message" ? "Ok" : (bridge.confirmAnswers.shift() ?? true);
          }
          break;
        case "shell":
          if (op === "open") {
            const path = textArg("open", args, "path");
            if (!/^(https?:|mailto:)/i.test(path))
              throw `Not allowed to open ${path}: only http, https and mailto links are opened`;
            bridge.opened.push(path);
            return null;
          }
          break;
        case "app":
          if (op === "version") return options.appVersion ?? build.version;
          break;
        case "window": {
          // a label names any window of the program, as in the shell
          const target = args.label === undefined ? bridge : [...program.windows].find((w) => w.label === args.label);
          if (!target) throw "window not found";
          return windowOp(op, target.windowState);
        }
      }
      throw `Command ${cmd} not found`;
    }
    switch (cmd) {
      case "get_credential":
        return credentials.handle("get", textArg(cmd, args, "key"));
      case "store_credential": {
        const key = textArg(cmd, args, "key");
        return credentials.handle("store", key, textArg(cmd, args, "value"));
      }
      case "delete_credential":
        return credentials.handle("delete", textArg(cmd, args, "key"));
      case "http_request":
        if (!options.http) throw `no scripted answer for ${cmd}`;
        return options.http(args.req as ApiRequest);
      case "fetch_public_url":
        if (!options.http) throw `no scripted answer for ${cmd}`;
        return options.http({ url: textArg(cmd, args, "url"), method: "GET", headers: {}, body: null });
      case "write_text_file": {
        // a real file, with the native command's failure text
        const path = textArg(cmd, args, "path");
        try {
          writeFileSync(path, textArg(cmd, args, "contents"));
        } catch (e) {
          throw `Failed to write ${path}: ${(e as NodeJS.ErrnoException).code ?? String(e)}`;
        }
        return null;
      }
      case "write_binary_file": {
        // the bytes cross as a plain list of numbers 0..255, as the native command reads them
        const path = textArg(cmd, args, "path");
        const list = args.contents;
        if (!Array.isArray(list) || !list.every((b) => Number.isInteger(b) && b >= 0 && b <= 255))
          throw `invalid args \`contents\` for command \`${cmd}\`: expected a list of byte values`;
        if (list.length > 52_428_800) throw `File too large (${list.length} bytes, limit 52428800)`;
        try {
          writeFileSync(path, Uint8Array.from(list as number[]));
        } catch (e) {
          throw `Failed to write ${path}: ${(e as NodeJS.ErrnoException).code ?? String(e)}`;
        }
        return null;
      }
      case "stream_chat_request":
        if (!options.stream) throw `no scripted answer for ${cmd}`;
        return runStream(program, options.stream, args.req as ApiRequest);
      case "abort_chat_stream":
        abortStreams(program);
        return null;
      case "read_file_content":
        return readFileContent(textArg(cmd, args, "path"));
      case "read_file_bytes":
        return readFileBytes(textArg(cmd, args, "path"));
      case "read_browser_bookmarks":
        return options.bookmarks ? options.bookmarks() : [];
      case "open_external_url":
      case "oidc_open_browser":
        bridge.opened.push(textArg(cmd, args, "url"));
        return null;
    }
    throw `${cmd} is not available in the test bridge`;
  }

  const bridge: TestBridge = {
    label,
    restarted: options.restarted ?? false,
    program,
    credentials,
    events,
    calls: [],
    opened: [],
    messages: [],
    confirmAnswers: [],
    windowState: { visible: true, maximized: false, minimized: false, focused: true },
    connection: () => program.sql.connection(),
    async invoke(cmd: string, rawArgs?: unknown): Promise<unknown> {
      // a closed window's page is gone: work it left running (a late write, a timer's read) gets
      // no answer at all, as in the program, rather than a failure from a program that has ended
      if (closed) return new Promise<never>(() => undefined);
      const args = (crossJson(rawArgs ?? {}) ?? {}) as Record<string, unknown>;
      bridge.calls.push({ cmd, args });
      await null; // the real bridge never answers synchronously
      try {
        return crossJson(await answer(cmd, args)) ?? null;
      } catch (e) {
        // a call cut off by the window's closing is left unanswered too
        if (closed) return new Promise<never>(() => undefined);
        throw typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
      }
    },
    async listen(event: string, cb: (e: BridgeEvent<unknown>) => void): Promise<UnlistenFn> {
      const id = nextListener++;
      await null;
      const failure = listenRule?.(event);
      if (failure !== undefined) throw failure;
      listeners.push({ event, id, cb });
      return async () => {
        const i = listeners.findIndex((l) => l.id === id);
        if (i >= 0) listeners.splice(i, 1);
      };
    },
    failListenWhen(rule) {
      listenRule = rule;
    },
    deliver(event, payload) {
      const p = crossJson(payload);
      for (const l of [...listeners])
        if (l.event === event) queueMicrotask(() => l.cb({ event, id: l.id, payload: p }));
    },
    async close() {
      closed = true;
      events.windows.delete(bridge);
      program.windows.delete(bridge);
      // the program ends with its last window
      if (program.windows.size === 0) await program.sql.closeAll();
    },
  };
  events.windows.add(bridge);
  program.windows.add(bridge);
  return bridge;
}

// --- the streamed chat command -------------------------------------------------------------

interface StreamState {
  generation: number;
  /** every stream whose generation is not above this has been asked to stop */
  abortMark: number;
  /** wakes the pauses of running streams when an abort comes */
  wake: Set<() => void>;
}

const streamStates = new WeakMap<TestProgram, StreamState>();

function streamState(program: TestProgram): StreamState {
  let st = streamStates.get(program);
  if (!st) {
    st = { generation: 0, abortMark: 0, wake: new Set() };
    streamStates.set(program, st);
  }
  return st;
}

function abortStreams(program: TestProgram): void {
  const st = streamState(program);
  st.abortMark = Math.max(st.abortMark, st.generation);
  for (const w of [...st.wake]) w();
}

// Members in name order, compact, as the native side writes its error payloads.
const sortedJson = (v: Record<string, unknown>) =>
  JSON.stringify(Object.fromEntries(Object.entries(v).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))));

/**
 * Runs a scripted stream as the native command does: the newest stream alone sends events; the
 * headers (lower-case names), each data line, then done; an error answer in full as
 * {body, status} and done, abort or not; a read failure as {detail, kind "stream_io"} and done;
 * an abort ends the stream at its next step, or at once while it waits, with done.
 */
async function runStream(program: TestProgram, script: StreamScript, req: ApiRequest): Promise<null> {
  const answer = await script(req);
  const st = streamState(program);
  const generation = ++st.generation;
  const newest = () => st.generation === generation;
  const aborted = () => st.abortMark >= generation;
  const emit = (event: string, payload: unknown) => {
    if (newest()) program.events.emitNative(event, payload);
  };
  const pause = (ms: number) =>
    new Promise<void>((resolve) => {
      const wake = () => {
        clearTimeout(timer);
        st.wake.delete(wake);
        resolve();
      };
      const timer = setTimeout(wake, ms);
      st.wake.add(wake);
    });

  if (answer.delayMs) await pause(answer.delayMs);
  if (!newest()) return null;
  if (aborted()) {
    emit("chat-stream-done", "");
    return null;
  }
  const status = answer.status ?? 200;
  if (status < 200 || status > 299) {
    emit("chat-stream-error", sortedJson({ body: answer.body ?? "", status }));
    emit("chat-stream-done", "");
    return null;
  }
  const headers: Record<string, string> = {};
  for (const [k, v] of Object.entries(answer.headers ?? {})) headers[k.toLowerCase()] = v;
  emit("chat-stream-headers", headers);
  for (const step of answer.steps ?? []) {
    if (!newest()) return null;
    if (aborted()) break;
    if (typeof step === "string") {
      if (step === "[DONE]") break;
      emit("chat-stream-chunk", step);
    } else if ("pauseMs" in step) await pause(step.pauseMs);
    else {
      if (!aborted()) emit("chat-stream-error", sortedJson({ detail: step.readFailure, kind: "stream_io" }));
      break;
    }
  }
  emit("chat-stream-done", "");
  return null;
}

// --- installing ----------------------------------------------------------------------------

const currentWindow = new AsyncLocalStorage<VhxBridge>();
let defaultBridge: VhxBridge | undefined;

// window.__VHX__ answers the bridge of the window whose code is running (see inWindow), else the
// one installed last.
Object.defineProperty(window, "__VHX__", {
  configurable: true,
  get: () => currentWindow.getStore() ?? defaultBridge,
});

/** Makes `bridge` the page's window.__VHX__ (undefined: a page without the native side). */
export function installBridge(bridge: VhxBridge | undefined): void {
  defaultBridge = bridge;
}

/** Runs `work` as code of the window that `bridge` belongs to, including what it starts. */
export function inWindow<T>(bridge: VhxBridge, work: () => T): T {
  return currentWindow.run(bridge, work);
}
