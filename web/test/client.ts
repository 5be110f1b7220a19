// A window of the program for the client-service tests: a bridge on a temporary data directory
// with scripted web answers, installed as the page's, fresh module instances, console capture.
import { vi } from "vitest";
import { createTestBridge, installBridge, type TestBridge } from "./bridge";
import { captureConsole, tempDataDir, wireWindow } from "./helpers";
import { createWeb, type Web } from "./services";

export const WEB_BASE = "https://tolmar.example";

export interface Client {
  bridge: TestBridge;
  web: Web;
  data: ReturnType<typeof tempDataDir>;
  log: ReturnType<typeof captureConsole>;
  /** Settles once the window's services are wired, as the start-up wires them. */
  wired: Promise<void>;
  /** Stores a live access token (an hour left), as after a sign-in. */
  signIn(token?: string): void;
  close(): Promise<void>;
}

export function openClient(options: { appVersion?: string; dialogAnswers?: unknown[] } = {}): Client {
  localStorage.clear();
  sessionStorage.clear();
  const data = tempDataDir();
  const web = createWeb();
  const bridge = createTestBridge({
    dataDir: data.dir,
    http: (r) => web.handle(r),
    appVersion: options.appVersion,
    dialogAnswers: options.dialogAnswers,
  });
  installBridge(bridge);
  vi.resetModules();
  const log = captureConsole();
  return {
    wired: wireWindow(),
    bridge,
    web,
    data,
    log,
    signIn(token = "at-1") {
      bridge.credentials.entries.set("AUTH_TOKEN", token);
      localStorage.setItem("vhx_auth_expires_at", String(Date.now() + 3600_000));
    },
    async close() {
      vi.useRealTimers();
      vi.restoreAllMocks();
      log.restore();
      await bridge.close();
      installBridge(undefined);
      data.remove();
    },
  };
}
