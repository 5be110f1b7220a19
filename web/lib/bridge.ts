// The front end's one road to the native side. Everything here looks up window.__VHX__ when it is
// called, never when the module loads, so whatever bridge the page holds at that moment answers.

/** What the shell's script puts on the page as window.__VHX__. */
export interface VhxBridge {
  readonly label: string;
  /** True in a page that the program loaded again after the view's web process was lost. */
  readonly restarted?: boolean;
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (event: BridgeEvent<unknown>) => void): Promise<UnlistenFn>;
}

export interface BridgeEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => Promise<void>;

declare global {
  interface Window {
    __VHX__?: VhxBridge;
  }
}

const UNAVAILABLE = "native bridge unavailable";

function bridge(): VhxBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__VHX__;
}

/** Whether the page runs inside the program (the bridge is present). */
export function hasBridge(): boolean {
  return bridge() !== undefined;
}

/** The label of this window: "main" or "quickchat" ("main" outside the program). */
export function currentWindowLabel(): string {
  return bridge()?.label ?? "main";
}

/** Whether the program loaded this page again after the view's web process was lost. */
export function viewWasRestarted(): boolean {
  return bridge()?.restarted === true;
}

/**
 * Invokes a command by name. Rejects with the native side's error text (a string), exactly as
 * the native side formed it.
 */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject(UNAVAILABLE);
  return b.invoke(cmd, args) as Promise<T>;
}

/** The text of a rejection from `invoke` or of any other thrown value. */
export function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  try {
    return JSON.stringify(e) ?? String(e);
  } catch {
    return String(e);
  }
}

// --- events --------------------------------------------------------------------------------

/** Listens to an event sent by the native side or by another web view. */
export function listen<T = unknown>(event: string, handler: (event: BridgeEvent<T>) => void): Promise<UnlistenFn> {
  const b = bridge();
  if (!b) return Promise.reject(UNAVAILABLE);
  return b.listen(event, handler as (event: BridgeEvent<unknown>) => void);
}

/** Sends an event to every web view, this one included. */
export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke<void>("plugin:event|emit", { event, payload: payload ?? null });
}

/** Sends an event to the web view of one window. */
export function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  return invoke<void>("plugin:event|emit_to", { target, event, payload: payload ?? null });
}

// --- SQL -----------------------------------------------------------------------------------

export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

/** A database value as it crosses the bridge; booleans become 1/0, objects and arrays JSON text. */
export type SqlValue = string | number | boolean | null | undefined | object;

/** A database loaded through the SQL bridge. */
export interface SqlConnection {
  readonly name: string;
  execute(query: string, values?: readonly SqlValue[]): Promise<ExecuteResult>;
  select<T = Record<string, unknown>>(query: string, values?: readonly SqlValue[]): Promise<T[]>;
  close(): Promise<boolean>;
}

/** A select's rows as they cross: the column names once per statement, then each row's values. */
export interface RowBlock {
  columns: string[];
  rows: unknown[][];
}

/** The records of a select's answer, keyed by column name (a name given twice keeps its last value). */
export function rowRecords<T = Record<string, unknown>>(blocks: readonly RowBlock[]): T[] {
  const out: T[] = [];
  for (const { columns, rows } of blocks) {
    const n = columns.length;
    // "__proto__" would set the record's prototype instead of a key
    const plain = !columns.includes("__proto__");
    for (const values of rows) {
      const r: Record<string, unknown> = {};
      if (plain) for (let i = 0; i < n; i++) r[columns[i]] = values[i];
      else
        for (let i = 0; i < n; i++)
          Object.defineProperty(r, columns[i], {
            value: values[i],
            enumerable: true,
            writable: true,
            configurable: true,
          });
      out.push(r as T);
    }
  }
  return out;
}

// undefined cannot cross as JSON inside an array (it would become null anyway); say so plainly
function sqlValues(values: readonly SqlValue[] | undefined): SqlValue[] {
  return (values ?? []).map((v) => (v === undefined ? null : v));
}

/** The statements of the database loaded by name ("sqlite:vhx.db"). */
function sqlConnection(db: string): SqlConnection {
  return {
    name: db,
    execute: (query, values) => invoke<ExecuteResult>("plugin:sql|execute", { db, query, values: sqlValues(values) }),
    select: async <T>(query: string, values?: readonly SqlValue[]) =>
      rowRecords<T>(await invoke<RowBlock[]>("plugin:sql|select", { db, query, values: sqlValues(values) })),
    close: () => invoke<boolean>("plugin:sql|close", { db }),
  };
}

/**
 * Loads a database and answers its connection at once, beside the load's own answer. The bridge
 * runs one database's calls in the order they were made, so statements sent before the load has
 * answered run after its open (and fail, as the load does, when the open fails): the first
 * statements need not wait for the load's answer to cross.
 */
export function connectDatabase(name: string): { conn: SqlConnection; loaded: Promise<unknown> } {
  return { conn: sqlConnection(name), loaded: invoke<string>("plugin:sql|load", { db: name }) };
}

/** The file of a database loaded by name, as the bridge resolves it. */
export function databaseFile(name: string): Promise<string> {
  return invoke<string>("plugin:sql|path", { db: name });
}

/**
 * Closes the database (for every window) and renames its file, with its journal files, to a
 * time-stamped name in the same folder; answers that name. The next load starts a new database.
 */
export function setDatabaseAside(name: string): Promise<string> {
  return invoke<string>("plugin:sql|set_aside", { db: name });
}

// --- dialogs -------------------------------------------------------------------------------

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
  defaultPath?: string;
  title?: string;
}

export interface SaveDialogOptions {
  defaultPath?: string;
  filters?: DialogFilter[];
  title?: string;
}

export type MessageKind = "info" | "warning" | "error";

export interface MessageOptions {
  title?: string;
  kind?: MessageKind;
}

function messageArgs(message: string, options: MessageOptions | string | undefined): Record<string, unknown> {
  const o = typeof options === "string" ? { title: options } : (options ?? {});
  const args: Record<string, unknown> = { message };
  if (o.title !== undefined) args.title = o.title;
  if (o.kind !== undefined) args.kind = o.kind;
  return args;
}

export const dialog = {
  /** A file (or folder) picker: one path, a list with `multiple`, or null when cancelled. */
  open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
    return invoke<string | string[] | null>("plugin:dialog|open", { options });
  },
  /** A save-file picker: the chosen path, or null when cancelled. */
  save(options: SaveDialogOptions = {}): Promise<string | null> {
    return invoke<string | null>("plugin:dialog|save", { options });
  },
  /** A message with one button. */
  async message(message: string, options?: MessageOptions | string): Promise<void> {
    await invoke("plugin:dialog|message", messageArgs(message, options));
  },
  /** A Yes/No question: true for Yes. */
  ask(message: string, options?: MessageOptions | string): Promise<boolean> {
    return invoke<boolean>("plugin:dialog|ask", messageArgs(message, options));
  },
  /** An OK/Cancel question: true for OK. */
  confirm(message: string, options?: MessageOptions | string): Promise<boolean> {
    return invoke<boolean>("plugin:dialog|confirm", messageArgs(message, options));
  },
};

// --- opener --------------------------------------------------------------------------------

export const opener = {
  /** Opens an http, https or mailto link with the desktop's default handler. */
  async openUrl(url: string): Promise<void> {
    await invoke("plugin:shell|open", { path: url });
  },
};

// --- the user's folders -------------------------------------------------------------------

/** The base folders of the shell's path facility, by the numbers it takes. */
export const BaseDirectory = { Cache: 2, Config: 3, Data: 4, Temp: 12, Home: 21 } as const;

export const paths = {
  /** The user's home folder, as an absolute path. */
  homeDir: () => invoke<string>("plugin:path|resolve_directory", { directory: BaseDirectory.Home }),
};

// --- the application ----------------------------------------------------------------------

export const app = {
  /** The program's version, as the application configuration states it ("1.53.111"). */
  version: () => invoke<string>("plugin:app|version"),
};

// --- windows -------------------------------------------------------------------------------

function windowOp<T = void>(op: string) {
  return (label?: string): Promise<T> => invoke<T>(`plugin:window|${op}`, label === undefined ? {} : { label });
}

/** Window operations; without a label they act on the calling window. */
export const appWindow = {
  label: currentWindowLabel,
  minimize: windowOp("minimize"),
  toggleMaximize: windowOp("toggle_maximize"),
  close: windowOp("close"),
  startDragging: windowOp("start_dragging"),
  hide: windowOp("hide"),
  show: windowOp("show"),
  unminimize: windowOp("unminimize"),
  setFocus: windowOp("set_focus"),
  isVisible: windowOp<boolean>("is_visible"),
  isMaximized: windowOp<boolean>("is_maximized"),
};

// --- the program's commands ----------------------------------------------------------------

export interface FileInfo {
  path: string;
  exists: boolean;
  is_dir: boolean;
  is_file: boolean;
  size: number;
  modified: string | null;
  readonly: boolean;
}

export interface DirEntry {
  name: string;
  path: string;
  is_dir: boolean;
  size: number;
  modified: string | null;
}

export interface SearchMatch {
  path: string;
  line: number;
  content: string;
}

export interface Bookmark {
  title: string;
  url: string;
  folder: string;
  browser: string;
}

/** The request record of `http_request` and `stream_chat_request`. */
export interface ApiRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  body?: string | null;
}

/** The answer of `http_request` and `fetch_public_url`; header names are lower case. */
export interface HttpResult {
  status: number;
  body: string;
  headers: Record<string, string>;
}

function withOptional(args: Record<string, unknown>, optional: Record<string, unknown>): Record<string, unknown> {
  for (const [k, v] of Object.entries(optional)) if (v !== undefined) args[k] = v;
  return args;
}

export const commands = {
  fsGetInfo: (path: string) => invoke<FileInfo>("fs_get_info", { path }),
  fsReadFile: (path: string) => invoke<string>("fs_read_file", { path }),
  fsEditBlock: (path: string, oldText: string, newText: string) =>
    invoke<null>("fs_edit_block", { path, oldText, newText }),
  fsWriteFile: (path: string, contents: string) => invoke<null>("fs_write_file", { path, contents }),
  fsAppendFile: (path: string, contents: string) => invoke<null>("fs_append_file", { path, contents }),
  fsDeletePath: (path: string) => invoke<null>("fs_delete_path", { path }),
  fsCreateDirectory: (path: string) => invoke<null>("fs_create_directory", { path }),
  fsCopy: (src: string, dst: string) => invoke<number>("fs_copy", { src, dst }),
  fsMove: (src: string, dst: string) => invoke<null>("fs_move", { src, dst }),
  fsListDirectory: (path: string, recursive?: boolean, maxDepth?: number) =>
    invoke<DirEntry[]>("fs_list_directory", withOptional({ path }, { recursive, maxDepth })),
  fsSearchFiles: (root: string, pattern: string, maxResults?: number) =>
    invoke<string[]>("fs_search_files", withOptional({ root, pattern }, { maxResults })),
  fsSearchContent: (root: string, query: string, maxResults?: number, extensions?: string[]) =>
    invoke<SearchMatch[]>("fs_search_content", withOptional({ root, query }, { maxResults, extensions })),
  readFileContent: (path: string) => invoke<string>("read_file_content", { path }),
  readFileBytes: (path: string) => invoke<number[]>("read_file_bytes", { path }),
  readTextFileForChat: (path: string) => invoke<string>("read_text_file_for_chat", { path }),
  writeTextFile: (path: string, contents: string) => invoke<null>("write_text_file", { path, contents }),
  // typed arrays would cross as objects with numbered keys: send a plain array of numbers
  writeBinaryFile: (path: string, contents: Uint8Array | readonly number[]) =>
    invoke<null>("write_binary_file", { path, contents: Array.from(contents) }),
  writeTextFileWithDirs: (path: string, contents: string) =>
    invoke<null>("write_text_file_with_dirs", { path, contents }),
  getCredential: (key: string) => invoke<string | null>("get_credential", { key }),
  storeCredential: (key: string, value: string) => invoke<null>("store_credential", { key, value }),
  deleteCredential: (key: string) => invoke<null>("delete_credential", { key }),
  oidcOpenBrowser: (url: string) => invoke<null>("oidc_open_browser", { url }),
  openExternalUrl: (url: string) => invoke<null>("open_external_url", { url }),
  takeScreenshot: () => invoke<string>("take_screenshot"),
  updateTrayTooltip: (text: string) => invoke<null>("update_tray_tooltip", { text }),
  readBrowserBookmarks: () => invoke<Bookmark[]>("read_browser_bookmarks"),
  httpRequest: (req: ApiRequest) => invoke<HttpResult>("http_request", { req }),
  fetchPublicUrl: (url: string) => invoke<HttpResult>("fetch_public_url", { url }),
  streamChatRequest: (req: ApiRequest) => invoke<null>("stream_chat_request", { req }),
  abortChatStream: () => invoke<null>("abort_chat_stream"),
};
