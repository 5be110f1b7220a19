// The lab's test world: a window of the program whose `http_request` reaches the lab gateway
// (e2e/fakes/gatewayLab.mjs) on the gateway host and is refused elsewhere, a signed-in user with a
// gateway key, fresh module instances and console capture.
import { vi } from "vitest";
import { createGatewayLab, labHttp, type GatewayLab, type LabAnswer } from "../../e2e/fakes/gatewayLab.mjs";
import { createTestBridge, installBridge, type TestBridge } from "./bridge";
import { captureConsole, tempDataDir, wireWindow } from "./helpers";
import { fakeTimers } from "./services";
import { scaled } from "./timeFactor";

export const TOKEN = "at-lab-SECRET-7f3a9c";
export const GATEWAY_KEY = "vk-lab-SECRET-41d2e8";
export const USER = "sub-lab-1";

export interface LabRig {
  bridge: TestBridge;
  gateway: GatewayLab;
  data: ReturnType<typeof tempDataDir>;
  log: ReturnType<typeof captureConsole>;
  /** Settles once the window's services are wired, as the start-up wires them (renewed by `reopen`). */
  wired: Promise<void>;
  /** Access token, gateway key (credential and settings store) and the database's "USER_ID". */
  signIn(user?: string): Promise<void>;
  /** Files written through `write_text_file`, by path; `writeFailure` makes the next writes fail with it. */
  files: Map<string, string>;
  writeFailure: string | null;
  /** Ends the program and starts it again on the same data folder (fresh modules, same credentials). */
  reopen(): Promise<void>;
  /** Runs SQL on the window's own database handle. */
  sql(query: string, values?: unknown[]): Promise<Record<string, unknown>[]>;
  close(): Promise<void>;
}

export function openLab(options: { dialogAnswers?: unknown[] } = {}): LabRig {
  localStorage.clear();
  sessionStorage.clear();
  const data = tempDataDir();
  const gateway = createGatewayLab();
  gateway.auth.keys.add(GATEWAY_KEY);
  gateway.auth.tokens.add(TOKEN);
  let bridge = createTestBridge({ dataDir: data.dir, http: labHttp(gateway), dialogAnswers: options.dialogAnswers });
  installBridge(bridge);
  vi.resetModules();
  const log = captureConsole();
  const sql = async (query: string, values: unknown[] = []) => {
    await rig.wired;
    const { getDb } = await import("@/lib/db");
    const db = await getDb();
    return /^\s*select/i.test(query)
      ? db.select(query, values as never[])
      : (await db.execute(query, values as never[]), []);
  };
  const rig: LabRig = {
    wired: wireWindow(),
    bridge,
    gateway,
    files: new Map(),
    writeFailure: null,
    data,
    log,
    sql,
    async signIn(user = USER) {
      bridge.credentials.entries.set("AUTH_TOKEN", TOKEN);
      bridge.credentials.entries.set("VARN_API_KEY", GATEWAY_KEY);
      localStorage.setItem("vhx_auth_expires_at", String(Date.now() + 3600_000));
      await sql("UPDATE settings SET value = $1 WHERE key = 'USER_ID'", [user]);
    },
    async reopen() {
      const credentials = bridge.credentials;
      await bridge.close();
      bridge = createTestBridge({ dataDir: data.dir, http: labHttp(gateway), credentials });
      rig.bridge = bridge;
      withFiles(bridge, rig);
      installBridge(bridge);
      vi.resetModules();
      rig.wired = wireWindow();
      await rig.wired;
    },
    async close() {
      vi.useRealTimers();
      vi.restoreAllMocks();
      log.restore();
      await rig.bridge.close();
      installBridge(undefined);
      data.remove();
    },
  };
  withFiles(bridge, rig);
  return rig;
}

// The rig's bridge writes no files: `write_text_file` lands in the rig's map.
function withFiles(bridge: TestBridge, rig: LabRig): void {
  const inner = bridge.invoke.bind(bridge);
  bridge.invoke = async (cmd: string, args?: unknown) => {
    if (cmd !== "write_text_file") return inner(cmd, args);
    const a = JSON.parse(JSON.stringify(args ?? {})) as { path: string; contents: string };
    bridge.calls.push({ cmd, args: a });
    await null;
    if (rig.writeFailure) throw rig.writeFailure;
    rig.files.set(a.path, a.contents);
    return null;
  };
}

/**
 * Starts the built-in test `id` through the real runner with the rig's gateway key and the model
 * "m-test". `drive()` advances the fake clock in 400 ms steps until the run has answered; `answers`
 * collects the gateway's chat answers (each one's turn, status and headers) as they leave, after
 * `answer` has had its say over each one's headers.
 */
/** A lab signed in as the test user, its timers fake from then on: how most lab tests begin. */
export async function openSignedInLab(): Promise<LabRig> {
  const rig = openLab();
  await rig.signIn();
  fakeTimers();
  return rig;
}

export async function startLabRun(
  rig: LabRig,
  id: string,
  options: {
    signal?: AbortSignal;
    onLog?: (line: string) => void;
    answer?: (turn: number, headers: Record<string, string>) => void;
  } = {},
) {
  const { answer, ...runOptions } = options;
  const answers: { turn: number; status: number; headers: Record<string, string> }[] = [];
  const handle = rig.gateway.handle;
  rig.gateway.handle = (request) => {
    const out = handle(request);
    const keep = (a: LabAnswer) => {
      const turn = rig.gateway.log.at(-1)?.turn;
      if (turn == null) return a;
      answer?.(turn, a.headers);
      answers.push({ turn, status: a.status, headers: a.headers });
      return a;
    };
    return out instanceof Promise ? out : keep(out);
  };
  const { useSettingsStore } = await import("@/store/settingsStore");
  useSettingsStore.setState({ varnApiKey: GATEWAY_KEY });
  const { runInAppTest } = await import("@/lab/runner");
  const p = runInAppTest({ id, runner: "in-app" } as never, { ...runOptions, modelOverride: "m-test" });
  let done = false;
  void p.finally(() => (done = true));
  return {
    p,
    answers,
    get done() {
      return done;
    },
    async drive() {
      await driveUntil(() => done);
      return p;
    },
  };
}

/**
 * Moves the fake clock on in `stepMs` steps, letting real I/O run between them, until `ready()`
 * holds (or `timeoutMs` of real time has passed).
 */
export async function driveUntil(ready: () => boolean, stepMs = 400, timeoutMs = 20_000): Promise<void> {
  const end = performance.now() + scaled(timeoutMs);
  while (!ready() && performance.now() < end) {
    await vi.advanceTimersByTimeAsync(stepMs);
    await new Promise((r) => setImmediate(r));
  }
}

/** Waits, in real time and without moving the fake clock, until the gateway holds a request. */
export async function untilHeld(rig: LabRig, timeoutMs = 15_000): Promise<void> {
  const end = performance.now() + scaled(timeoutMs);
  while (rig.gateway.heldCount === 0 && performance.now() < end) await new Promise((r) => setImmediate(r));
}
