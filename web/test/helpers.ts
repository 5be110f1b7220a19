// Shared pieces of the front end's tests: temporary data directories, windows with their own
// module instances, console capture.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { vi } from "vitest";
import Database from "better-sqlite3";
import { connectDatabase, type SqlConnection } from "@/lib/bridge";
import { createTestBridge, inWindow, installBridge, type TestBridge, type TestBridgeOptions } from "./bridge";

export function tempDataDir(): { dir: string; dbPath: string; remove(): void } {
  const dir = mkdtempSync(join(tmpdir(), "vhx-web-"));
  return { dir, dbPath: join(dir, "vhx.db"), remove: () => rmSync(dir, { recursive: true, force: true }) };
}

/** Opens the database file directly, beside the program's connections (for fixtures and checks). */
export function rawDb(path: string): Database.Database {
  return new Database(path, { timeout: 10000 });
}

/** The rows of one query on the database file, read on a connection of its own. */
export function rawRows(path: string, sql: string, ...params: unknown[]): Record<string, unknown>[] {
  const db = rawDb(path);
  try {
    return db.prepare(sql).all(...params) as Record<string, unknown>[];
  } finally {
    db.close();
  }
}

/** Runs statements on the database file on a connection of its own. */
export function rawExec(path: string, sql: string): void {
  const db = rawDb(path);
  try {
    db.exec(sql);
  } finally {
    db.close();
  }
}

type Modules = {
  db: typeof import("@/lib/db");
  persistence: typeof import("@/lib/persistence");
};

/** A window of the program: its own bridge and its own instances of the modules. */
export interface TestWindow extends Modules {
  bridge: TestBridge;
  /** Runs code as this window's (its bridge answers window.__VHX__ there). */
  run<T>(work: () => Promise<T>): Promise<T>;
}

export async function openWindow(options: TestBridgeOptions): Promise<TestWindow> {
  const bridge = createTestBridge(options);
  vi.resetModules();
  await wireWindow();
  const db = await import("@/lib/db");
  const persistence = await import("@/lib/persistence");
  return { bridge, db, persistence, run: (work) => inWindow(bridge, work) };
}

/**
 * Wires the services of the modules loaded from now on as the application root's start-up does it
 * (the database seeders, the logout resets, the services that follow the settings store).
 */
export async function wireWindow(): Promise<void> {
  (await import("@/shell/wiring")).wireServices();
}

/** One window, installed as the page's bridge. */
export async function openMainWindow(options: TestBridgeOptions): Promise<TestWindow> {
  const w = await openWindow(options);
  installBridge(w.bridge);
  return w;
}

/** Records console.warn and console.error lines as text while a test runs. */
export function captureConsole(): { lines: string[]; restore(): void } {
  const lines: string[] = [];
  const fmt = (args: unknown[]) =>
    args.map((a) => (typeof a === "string" ? a : a instanceof Error ? a.message : JSON.stringify(a))).join(" ");
  const warn = vi.spyOn(console, "warn").mockImplementation((...a: unknown[]) => void lines.push(fmt(a)));
  const error = vi.spyOn(console, "error").mockImplementation((...a: unknown[]) => void lines.push(fmt(a)));
  return {
    lines,
    restore() {
      warn.mockRestore();
      error.mockRestore();
    },
  };
}

/** A database's connection through the bridge module, once its load has answered. */
export async function loadDatabase(name: string): Promise<SqlConnection> {
  const { conn, loaded } = connectDatabase(name);
  await loaded;
  return conn;
}
