// Pieces of the tests of the sign-in, request, outbox and sync services: windows with their own
// module instances, scripted web answers routed by method and URL with a request log, unsigned
// id tokens, and waiting on the windows' asynchronous work.
import { vi } from "vitest";
import type { ApiRequest, HttpResult } from "@/lib/bridge";
import {
  createTestBridge,
  createTestProgram,
  inWindow,
  installBridge,
  type TestBridge,
  type TestBridgeOptions,
  type TestProgram,
} from "./bridge";
import { tempDataDir } from "./helpers";
import { scaled } from "./timeFactor";

type Answer = HttpResult | Promise<HttpResult>;
export type Handler = (req: ApiRequest, url: URL) => Answer;

export interface Web {
  /** Every request, in arrival order. */
  log: ApiRequest[];
  /** Answers `method url` (the URL without its query) with the handler, replacing an older one. */
  on(method: string, url: string, handler: Handler | HttpResult): void;
  handle(req: ApiRequest): Promise<HttpResult>;
  requests(method: string, url: string): ApiRequest[];
}

export function createWeb(): Web {
  const routes = new Map<string, Handler>();
  const key = (method: string, url: string) => method.toUpperCase() + " " + url;
  const web: Web = {
    log: [],
    on(method, url, handler) {
      routes.set(key(method, url), typeof handler === "function" ? handler : () => handler);
    },
    async handle(req) {
      web.log.push(req);
      const u = new URL(req.url);
      const route = routes.get(key(req.method, u.origin + u.pathname));
      if (!route) return { status: 404, body: "no route", headers: {} };
      return route(req, u);
    },
    requests(method, url) {
      return web.log.filter((r) => {
        const u = new URL(r.url);
        return r.method.toUpperCase() === method.toUpperCase() && u.origin + u.pathname === url;
      });
    },
  };
  return web;
}

export const json = (status: number, body: unknown, headers: Record<string, string> = {}): HttpResult => ({
  status,
  body: typeof body === "string" ? body : JSON.stringify(body),
  headers,
});

/** A promise with its resolve function outside, for answers that are held back. */
export function deferred<T>(): { promise: Promise<T>; resolve(v: T): void; reject(e: unknown): void } {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const b64url = (s: string) => Buffer.from(s, "utf8").toString("base64url");

/** An unsigned id token with the given claims. */
export function idToken(claims: Record<string, unknown>): string {
  return b64url(JSON.stringify({ alg: "none", typ: "JWT" })) + "." + b64url(JSON.stringify(claims)) + ".sig";
}

export const WEB = "https://tolmar.example";
export const TOKEN_URL = WEB + "/connect/token";

/** Claims the client accepts, with `over` on top. */
export function goodClaims(over: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    iss: WEB,
    aud: "vhx-desktop",
    exp: Math.floor(Date.now() / 1000) + 3600,
    sub: "sub-1",
    email: "ola@example.no",
    ...over,
  };
}

/** Stores a signed-in session in the program: access token, id token for `sub`, expiry a day away. */
export function storeSignIn(program: TestProgram, sub = "sub-1", token = "at-1"): void {
  program.credentials.entries.set("AUTH_TOKEN", token);
  program.credentials.entries.set("ID_TOKEN", idToken(goodClaims({ sub })));
  localStorage.setItem("vhx_auth_expires_at", String(Date.now() + 24 * 3600_000));
}

type Modules = {
  auth: typeof import("@/lib/authService");
  api: typeof import("@/lib/api");
  catalog: typeof import("@/lib/catalogClient");
  outbox: typeof import("@/lib/outbox");
  sync: typeof import("@/lib/apiSettingsSync");
  settings: typeof import("@/store/settingsStore");
  providerKeys: typeof import("@/lib/providerKeys");
  secrets: typeof import("@/lib/settingsSecrets");
  db: typeof import("@/lib/db");
};

export interface ServiceWindow extends Modules {
  bridge: TestBridge;
  run<T>(work: () => T): T;
}

/** A window of the program with its own instances of the service modules. */
export async function openServiceWindow(options: TestBridgeOptions): Promise<ServiceWindow> {
  const bridge = createTestBridge(options);
  vi.resetModules();
  const [auth, api, catalog, outbox, sync, settings, providerKeys, secrets, db, wiring] = await Promise.all([
    import("@/lib/authService"),
    import("@/lib/api"),
    import("@/lib/catalogClient"),
    import("@/lib/outbox"),
    import("@/lib/apiSettingsSync"),
    import("@/store/settingsStore"),
    import("@/lib/providerKeys"),
    import("@/lib/settingsSecrets"),
    import("@/lib/db"),
    import("@/shell/wiring"),
  ]);
  // the window's start-up wiring, as the application root does it
  wiring.wireServices();
  const modules = { auth, api, catalog, outbox, sync, settings, providerKeys, secrets, db };
  return { bridge, ...modules, run: (work) => inWindow(bridge, work) };
}

/** A program on a fresh data folder, its scripted web answers and its first window. */
export interface ServiceSetup {
  data: ReturnType<typeof tempDataDir>;
  web: Web;
  program: TestProgram;
  w: ServiceWindow;
}

/** Clears local storage and opens a program's first service window, installed as the page's bridge. */
export async function openServices(): Promise<ServiceSetup> {
  localStorage.clear();
  const data = tempDataDir();
  const web = createWeb();
  const program = createTestProgram(data.dir);
  const w = await openServiceWindow({ dataDir: data.dir, program, http: (r) => web.handle(r) });
  installBridge(w.bridge);
  return { data, web, program, w };
}

/** Closes every window of `others` and of the setup's program, removes the bridge and the data folder. */
export async function closeServices(
  { program, data }: Pick<ServiceSetup, "program" | "data">,
  others: TestProgram[] = [],
): Promise<void> {
  for (const p of [...others, program]) for (const win of [...p.windows]) await win.close();
  installBridge(undefined);
  data.remove();
}

/** Lets pending bridge calls, database answers and promise chains run. */
export async function flush(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise((r) => setImmediate(r));
}

/** Waits (without timers, so it works under fake timers too) until `check` holds. */
export async function until(check: () => boolean, what = "condition", ms = 15_000): Promise<void> {
  const end = performance.now() + scaled(ms);
  while (performance.now() < end) {
    if (check()) return;
    await new Promise((r) => setImmediate(r));
  }
  if (!check()) throw new Error("never happened: " + what);
}

/** Fake timers that leave setImmediate alone (the waits above and the SQL worker's messages use it). */
export function fakeTimers(): void {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
}
