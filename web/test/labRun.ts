// One built-in test run as the lab screen starts it, through `runLabTest` (which stores the run in
// the rig's database), against the lab rig's gateway, its pauses on fake timers: start it, drive
// the clock until it answers (or until something has happened), cancel it, and read its log,
// metrics, chart, the chat requests it made and the stored rows.
import { expect } from "vitest";
import type { LabTestDefinition } from "@/lab/labTestService";
import type { LabRunResult } from "@/lab/types";
import { driveUntil, GATEWAY_KEY, TOKEN, type LabRig } from "./lab";

export const TEST_MODEL = "m-test";

export interface LabRun {
  result: Promise<LabRunResult>;
  /** Advances the clock in small steps until the run has answered. */
  drive(): Promise<LabRunResult>;
  /** Advances the clock in small steps until the condition holds (or the run has answered). */
  until(condition: () => boolean): Promise<void>;
  /** Cancels the run. */
  cancel(): void;
  /** Each line as the test wrote it. */
  lines: string[];
}

/** Starts the built-in test `id` for the signed-in user, billed to the model "m-test". */
export async function startStoredRun(id: string): Promise<LabRun> {
  const { useSettingsStore } = await import("@/store/settingsStore");
  useSettingsStore.setState({ varnApiKey: GATEWAY_KEY });
  const { runLabTest } = await import("@/lab/runner");
  const controller = new AbortController();
  const lines: string[] = [];
  const result = runLabTest({ id, runner: "in-app" } as LabTestDefinition, {
    signal: controller.signal,
    modelOverride: TEST_MODEL,
    onLog: (line) => lines.push(line),
  });
  let done = false;
  void result.finally(() => (done = true));
  const until = (condition: () => boolean) => driveUntil(() => done || condition(), 100, 60_000);
  return {
    result,
    lines,
    until,
    drive: async () => {
      await until(() => false);
      return result;
    },
    cancel: () => controller.abort(),
  };
}

export const outputLines = (r: LabRunResult) => r.output.split("\n");

/** The metrics by name. */
export const metricsOf = (r: LabRunResult) => Object.fromEntries((r.metrics ?? []).map((m) => [m.name, m.value]));

/** The chart's series names in order of first appearance, with the number of points of each. */
export function seriesOf(r: LabRunResult): Record<string, number> {
  const out: Record<string, number> = {};
  for (const p of r.chart ?? []) out[p.series] = (out[p.series] ?? 0) + 1;
  return out;
}

interface ChatBody {
  model: string;
  messages: { role: string; content: string }[];
}

/** The chat requests the gateway received, with their bodies. */
export function chatRequests(rig: LabRig) {
  return rig.gateway.log
    .filter((e) => e.method === "POST" && e.path === "/v1/chat/completions")
    .map((e) => ({ headers: e.headers, body: e.json as ChatBody }));
}

/** The stored runs of a test: ok, duration and output as the lab keeps them. */
export async function storedRuns(rig: LabRig, id: string) {
  const rows = await rig.sql("SELECT result_json, user_id FROM lab_results WHERE test_type = $1", [id]);
  return rows.map((r) => ({
    userId: r.user_id,
    ...(JSON.parse(String(r.result_json)) as { ok: boolean; durationMs: number; output: string }),
  }));
}

/**
 * Checks the chat requests of a conversation test: one per user message, each with the override's
 * model, the system message first and the whole conversation so far (every earlier request's
 * messages, the reply, then the next user message), the gateway headers and no extra header.
 */
export function expectConversationResent(rig: LabRig, system: string, users: readonly string[]): void {
  const posts = chatRequests(rig);
  expect(posts).toHaveLength(users.length);
  posts.forEach(({ headers, body }, i) => {
    expect(body.model).toBe(TEST_MODEL);
    expect(body.messages[0]).toEqual({ role: "system", content: system });
    expect(body.messages.map((m) => m.role)).toEqual([
      "system",
      ...Array.from({ length: i }, () => ["user", "assistant"]).flat(),
      "user",
    ]);
    expect(body.messages.filter((m) => m.role === "user").map((m) => m.content)).toEqual(users.slice(0, i + 1));
    if (i > 0) expect(body.messages.slice(0, -2)).toEqual(posts[i - 1].body.messages);
    expect([headers["x-varn-key"], headers.authorization, headers["x-client-id"]]).toEqual([
      GATEWAY_KEY,
      `Bearer ${TOKEN}`,
      "vhx",
    ]);
    expect(Object.keys(headers).filter((h) => h.startsWith("x-varn-") && h !== "x-varn-key")).toEqual([]);
  });
}
