// The Web Locks API as the web view offers it (navigator.locks), for a test environment that has
// none: exclusive locks by name, granted in the order they were asked for, a request withdrawn by
// its signal while it waits, and query(). One manager per page, so the rig's windows share it as
// the pages of one origin in one web context do.

type Callback = (lock: Lock | null) => unknown;

interface Waiting {
  name: string;
  grant(): void;
}

export function createLockManager(): LockManager {
  const held = new Set<string>();
  const queue: Waiting[] = [];

  const next = (name: string) => {
    if (held.has(name)) return;
    const at = queue.findIndex((w) => w.name === name);
    if (at < 0) return;
    const [w] = queue.splice(at, 1);
    w.grant();
  };

  async function request(
    name: string,
    optionsOrCallback: LockOptions | Callback,
    maybeCallback?: Callback,
  ): Promise<unknown> {
    const options = typeof optionsOrCallback === "function" ? {} : optionsOrCallback;
    const callback = (typeof optionsOrCallback === "function" ? optionsOrCallback : maybeCallback) as Callback;
    if (options.mode === "shared") throw new Error("shared locks are not offered here");
    const { signal } = options;
    if (signal?.aborted) throw new DOMException("The request was aborted", "AbortError");
    if (options.ifAvailable && (held.has(name) || queue.some((w) => w.name === name))) return callback(null);

    await new Promise<void>((resolve, reject) => {
      const waiting: Waiting = {
        name,
        grant() {
          signal?.removeEventListener("abort", onAbort);
          held.add(name);
          resolve();
        },
      };
      const onAbort = () => {
        const at = queue.indexOf(waiting);
        if (at < 0) return;
        queue.splice(at, 1);
        reject(new DOMException("The request was aborted", "AbortError"));
      };
      signal?.addEventListener("abort", onAbort);
      queue.push(waiting);
      next(name);
    });
    try {
      return await callback({ name, mode: "exclusive" } as Lock);
    } finally {
      held.delete(name);
      next(name);
    }
  }

  return {
    request: request as LockManager["request"],
    query: async () => ({
      held: [...held].map((name) => ({ name, mode: "exclusive" as const, clientId: "page" })),
      pending: queue.map((w) => ({ name: w.name, mode: "exclusive" as const, clientId: "page" })),
    }),
  };
}

/** Gives the page navigator.locks when it has none (a test file without a page gets nothing). */
export function installLockManager(): void {
  if (typeof navigator === "undefined" || navigator.locks) return;
  Object.defineProperty(navigator, "locks", { configurable: true, value: createLockManager() });
}
