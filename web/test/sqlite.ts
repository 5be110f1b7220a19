// A real SQLite connection on a worker thread, answering asynchronously like the native SQL bridge.
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { Worker } from "node:worker_threads";
import type { RowBlock } from "@/lib/bridge";

const WORKER = join(dirname(fileURLToPath(import.meta.url)), "sql-worker.mjs");

export interface WorkerConnection {
  /** Answers once the connection is open; rejects with the error when the file cannot be opened. */
  ready(): Promise<void>;
  execute(query: string, values?: unknown[]): Promise<{ rowsAffected: number; lastInsertId: number }>;
  /** The rows as the program's bridge answers them: column names once per statement. */
  select(query: string, values?: unknown[]): Promise<RowBlock[]>;
  close(): Promise<void>;
}

export function openWorkerConnection(path: string): WorkerConnection {
  const worker = new Worker(WORKER, { workerData: { path } });
  const waiting = new Map<number, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();
  let next = 1;
  let closed = false;
  worker.on("message", (m: { id: number; ok: boolean; value?: unknown; error?: string }) => {
    const w = waiting.get(m.id);
    if (!w) return;
    waiting.delete(m.id);
    if (m.ok) w.resolve(m.value);
    else w.reject(m.error);
  });
  let failure = "the connection's thread has ended";
  worker.on("error", (e) => {
    failure = e instanceof Error ? e.message : String(e);
  });
  worker.on("exit", () => {
    closed = true;
    for (const w of waiting.values()) w.reject(failure);
    waiting.clear();
  });

  function request<T>(op: string, query?: string, values?: unknown[]): Promise<T> {
    if (closed) return Promise.reject(failure);
    const id = next++;
    return new Promise<T>((resolve, reject) => {
      waiting.set(id, { resolve: resolve as (v: unknown) => void, reject });
      worker.postMessage({ id, op, query, values });
    });
  }

  return {
    ready: () => request("ping"),
    execute: (query, values) => request("execute", query, values),
    select: (query, values) => request("select", query, values),
    async close() {
      if (closed) return;
      await request("close").catch(() => undefined);
      closed = true;
      await worker.terminate();
    },
  };
}
