// Figures of the local database under the test rig (a real SQLite file on its own thread per
// window): 10,000 conversations and 100,000 messages, one conversation holding 5,000 of them.
// Run: npm run bench (prints the figures; nothing here asserts a time)
import { afterAll, beforeAll, describe, it, vi } from "vitest";
import { createTestBridge, inWindow, installBridge, type TestBridge } from "@/test/bridge";
import { rawDb, tempDataDir } from "@/test/helpers";

const CONVERSATIONS = 10_000;
const MESSAGES = 100_000;
const BIG = 5_000;
const USER = "bench-user";

let data: ReturnType<typeof tempDataDir>;
let bridge: TestBridge;
let repo: typeof import("@/lib/persistence");
const extra: TestBridge[] = [];

function populate(path: string) {
  const db = rawDb(path);
  db.pragma("journal_mode = WAL");
  const conv = db.prepare(
    "INSERT INTO conversations (id, title, created_at, updated_at, auto_titled, user_id) VALUES (?, ?, ?, ?, 1, ?)",
  );
  const msg = db.prepare(
    `INSERT INTO messages (id, conv_id, role, content, tokens_saved, recall_count, compression_ratio, original_tokens,
       compressed_tokens, cost_with_varn, cost_without_varn, customer_charge, customer_savings, model_used,
       recall_keywords, qrv_data, ts, user_id)
     VALUES (?, ?, ?, ?, ?, 0, 0.7, 400, 280, 0.01, 0.03, 0.012, ?, 'gpt-4o-mini', '["a","b"]', '{"confidence":80}', ?, ?)`,
  );
  const base = Date.parse("2024-01-01T00:00:00.000Z");
  const text = "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ".repeat(8);
  db.transaction(() => {
    for (let c = 0; c < CONVERSATIONS; c++) {
      const t = new Date(base + c * 60_000).toISOString();
      conv.run(`c${c}`, `Conversation ${c}`, t, t, USER);
    }
    let n = 0;
    for (; n < BIG; n++)
      msg.run(
        `m${n}`,
        "c0",
        n % 2 ? "assistant" : "user",
        text,
        n % 7,
        n % 3 ? 0.02 : null,
        new Date(base + n * 1000).toISOString(),
        USER,
      );
    for (; n < MESSAGES; n++) {
      const c = 1 + (n % (CONVERSATIONS - 1));
      msg.run(
        `m${n}`,
        `c${c}`,
        n % 2 ? "assistant" : "user",
        text,
        n % 7,
        n % 3 ? 0.02 : null,
        new Date(base + n * 1000).toISOString(),
        USER,
      );
    }
  })();
  db.prepare("INSERT OR REPLACE INTO settings (key, value) VALUES ('USER_ID', ?)").run(USER);
  db.close();
}

async function newWindow(): Promise<{ bridge: TestBridge; db: typeof import("@/lib/db") }> {
  const b = createTestBridge({ dataDir: data.dir });
  extra.push(b);
  vi.resetModules();
  return { bridge: b, db: await import("@/lib/db") };
}

describe("local database under the test rig", () => {
  beforeAll(async () => {
    data = tempDataDir();
    const first = await newWindow();
    await inWindow(first.bridge, () => first.db.getDb());
    populate(data.dbPath);
    bridge = createTestBridge({ dataDir: data.dir });
    installBridge(bridge);
    vi.resetModules();
    repo = await import("@/lib/persistence");
    await repo.loadSetting("USER_ID");
  });

  afterAll(async () => {
    for (const b of extra) await b.close();
    await bridge.close();
    installBridge(undefined);
    data.remove();
  });

  const figures: { what: string; runs: number; median: number; min: number; max: number }[] = [];

  async function measure(what: string, runs: number, work: () => Promise<unknown>) {
    await work(); // warm-up
    const times: number[] = [];
    for (let i = 0; i < runs; i++) {
      const t0 = performance.now();
      await work();
      times.push(performance.now() - t0);
    }
    times.sort((a, b) => a - b);
    figures.push({ what, runs, median: times[Math.floor(runs / 2)], min: times[0], max: times[runs - 1] });
  }

  it("prints the figures", async () => {
    await measure("open the existing database in a new window (load + open sequence)", 10, async () => {
      const w = await newWindow();
      await inWindow(w.bridge, () => w.db.getDb());
      await w.bridge.close();
    });
    await measure("loadConversations (10,000 rows)", 10, () => repo.loadConversations());
    await measure("loadMessages of a 5,000-message conversation", 10, () => repo.loadMessages("c0"));
    await measure("loadTotalSavings over 100,000 messages", 20, () => repo.loadTotalSavings());
    await measure("loadTotalTokensUsed over 100,000 messages", 20, () => repo.loadTotalTokensUsed());
    const ms = (v: number) => v.toFixed(1).padStart(8);
    const lines = ["", "local database under the test rig (ms)", `${"".padEnd(68)}  median      min      max  runs`];
    for (const f of figures)
      lines.push(`${f.what.padEnd(68)}${ms(f.median)} ${ms(f.min)} ${ms(f.max)}  ${String(f.runs).padStart(4)}`);
    console.log(lines.join("\n"));
  });
});
