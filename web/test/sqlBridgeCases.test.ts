// The SQL bridge's shared case files (testdata/sql-bridge/), which the native tests run against the
// program's bridge: here through the bridge module over the test rig, as the page calls it.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { type SqlValue } from "@/lib/bridge";
import { createTestBridge, installBridge, type TestBridge } from "./bridge";
import { loadDatabase, tempDataDir } from "./helpers";

interface Step {
  execute?: string;
  select?: string;
  values?: SqlValue[] | null;
  result?: Record<string, unknown>;
  rows?: Record<string, unknown>[];
  error?: string;
}

const DIR = join(__dirname, "..", "..", "testdata", "sql-bridge");
const files = readdirSync(DIR)
  .filter((f) => f.endsWith(".json"))
  .sort();

let data: ReturnType<typeof tempDataDir>;
let bridge: TestBridge;

beforeEach(() => {
  data = tempDataDir();
  bridge = createTestBridge({ dataDir: data.dir });
  installBridge(bridge);
});

afterEach(async () => {
  await bridge.close();
  installBridge(undefined);
  data.remove();
});

it("finds the case files", () => {
  expect(files.length).toBeGreaterThan(0);
});

for (const file of files) {
  const { cases } = JSON.parse(readFileSync(join(DIR, file), "utf8")) as { cases: { name: string; steps: Step[] }[] };
  describe(file, () => {
    it.each(cases.map((c) => [c.name, c.steps] as const))("%s", async (_name, steps) => {
      const db = await loadDatabase("sqlite:vhx.db");
      for (const step of steps) {
        const query = step.select ?? step.execute ?? "";
        // a select through the bridge module, which rebuilds the records; an execute as sent, with
        // its values as given (or left out)
        const args: Record<string, unknown> = { db: db.name, query };
        if ("values" in step) args.values = step.values;
        const answer =
          step.select !== undefined
            ? db.select(query, step.values ?? undefined)
            : bridge.invoke("plugin:sql|execute", args);
        if (step.error !== undefined) {
          await expect(answer, query).rejects.toBe(step.error);
          continue;
        }
        const value = await answer.catch((e: unknown) => {
          throw new Error(`${query}: ${String(e)}`);
        });
        if (step.rows !== undefined) expect(value, query).toEqual(step.rows);
        if (step.result !== undefined) expect(value, query).toMatchObject(step.result);
      }
    });
  });
}
