// The runner on the real database and the lab gateway behind the bridge's `http_request`: the
// runner kinds and their failures, what is stored, the health probe and the token estimate.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeTimers, until } from "@/test/services";
import { GATEWAY_KEY, TOKEN, USER, openLab, type LabRig } from "@/test/lab";
import type { LabTestDefinition } from "./labTestService";
import type { LabTestContext, LabTestRunner } from "./types";

let rig: LabRig;
beforeEach(() => {
  rig = openLab();
});
afterEach(async () => {
  vi.doUnmock("./tests");
  // no secret reaches a log line
  for (const line of rig.log.lines) {
    expect(line).not.toContain(TOKEN);
    expect(line).not.toContain(GATEWAY_KEY);
  }
  await rig.close();
});

const def = (over: Partial<LabTestDefinition>): LabTestDefinition => ({
  id: "fixture",
  sortOrder: 1,
  category: "c",
  runner: "in-app",
  nativeCommand: null,
  scriptPathKey: null,
  durationEstimate: "",
  icon: "zap",
  name: "Fixture",
  summary: "",
  details: "",
  whatItMeasures: null,
  prerequisites: null,
  enabled: true,
  ...over,
});

/** Registers one built-in test under the id "fixture". */
function registerFixture(run: LabTestRunner) {
  vi.doMock("./tests", () => ({
    getBuiltInTest: (id: string) =>
      id === "fixture"
        ? {
            meta: { id, hitsLiveApi: false, estimatedCostUsd: 0 },
            run,
            loadSources: async () => ({ source: "", helpersSource: "", typesSource: "" }),
          }
        : undefined,
  }));
}

const storedRows = () => rig.sql("SELECT * FROM lab_results ORDER BY run_at");

describe("runLabTest", () => {
  const logsThenFails = (thrown: unknown) => async (ctx: LabTestContext) => {
    ctx.log("first");
    ctx.metric("m", 1, "ms");
    ctx.chartPoint("s", 1, 2);
    ctx.log("second");
    throw thrown;
  };
  const cases: {
    name: string;
    definition: Partial<LabTestDefinition>;
    run?: LabTestRunner;
    want: Record<string, unknown>;
    logged?: string[];
  }[] = [
    {
      name: "an unknown runner kind",
      definition: { id: "old", runner: "node-script" },
      want: { ok: false, output: "Unknown runner: node-script", durationMs: 250 },
    },
    {
      name: "an in-app definition without a built-in test",
      definition: { id: "nope" },
      want: { ok: false, output: 'Built-in test "nope" not registered.', durationMs: 250 },
    },
    {
      name: "a test that logs and then throws an Error",
      definition: {},
      run: logsThenFails(new Error("boom")),
      want: {
        ok: false,
        output: "first\nsecond\n\nERROR: boom",
        verdict: "boom",
        metrics: [{ name: "m", value: 1, unit: "ms" }],
        chart: [{ series: "s", x: 1, y: 2 }],
      },
      logged: ["first", "second"],
    },
    {
      name: "a test that throws a text",
      definition: {},
      run: logsThenFails("plain text"),
      want: { ok: false, output: "first\nsecond\n\nERROR: plain text", verdict: "plain text" },
    },
    {
      name: "a test that throws an object",
      definition: {},
      run: logsThenFails({ code: 7 }),
      want: { ok: false, output: 'first\nsecond\n\nERROR: {"code":7}', verdict: '{"code":7}' },
    },
    {
      name: "a test whose own output and metrics are ignored",
      definition: {},
      run: async (ctx) => {
        ctx.log("only this");
        return { ok: true, verdict: "fine", verdictNb: "greit", output: "ignored", metrics: [{ name: "x", value: 9 }] };
      },
      want: { ok: true, output: "only this", verdict: "fine", verdictNb: "greit", metrics: [], chart: [] },
      logged: ["only this"],
    },
  ];

  it.each(cases)("$name: answered and stored", async ({ definition, run, want, logged }) => {
    await rig.signIn();
    if (run) registerFixture(run);
    const { runLabTest } = await import("./runner");
    const now = vi.spyOn(Date, "now");
    now.mockReturnValueOnce(1_000).mockReturnValue(1_250);
    const lines: string[] = [];
    const result = await runLabTest(def(definition), { onLog: (l) => lines.push(l) });
    now.mockRestore();
    expect(result).toMatchObject(want);
    // a failed test has no Norwegian verdict
    if (run && !result.ok) expect(result).not.toHaveProperty("verdictNb");
    if (logged) expect(lines).toEqual(logged);
    const rows = await storedRows();
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({ test_type: definition.id ?? "fixture", user_id: USER });
    expect(String(rows[0].run_at)).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    const stored = JSON.parse(String(rows[0].result_json));
    expect(Object.keys(stored)).toEqual(["ok", "durationMs", "output"]);
    expect(stored).toEqual({ ok: result.ok, durationMs: result.durationMs, output: result.output });
  });

  it("answers but stores nothing without a signed-in user", async () => {
    const { runLabTest } = await import("./runner");
    const result = await runLabTest(def({ runner: "token-estimate" }));
    expect(result.ok).toBe(true);
    expect(await storedRows()).toEqual([]);
  });

  it("answers when the insert fails, with a warning", async () => {
    await rig.signIn();
    await rig.sql("DROP TABLE lab_results");
    const { runLabTest } = await import("./runner");
    const result = await runLabTest(def({ runner: "token-estimate" }));
    expect(result.ok).toBe(true);
    expect(rig.log.lines.some((l) => l.startsWith("[labRunner]") && l.includes("lab_results"))).toBe(true);
  });
});

describe("health probe", () => {
  const GW = "https://api.orvek.example";
  const head = (endpoint: string, hasToken: boolean) => [
    "ORVEK health-check",
    "endpoint: " + endpoint,
    "hasToken: " + hasToken,
    "",
  ];
  const block = (url: string, ...lines: string[]) => ["GET " + url, ...lines.map((l) => "  " + l), ""];
  const refused = (url: string) => block(url, "ERROR: Refusing request to unapproved host: " + url);

  async function probe(endpoint: string, setUp: (rig: LabRig) => void = () => undefined) {
    await rig.signIn();
    setUp(rig);
    const { useSettingsStore } = await import("@/store/settingsStore");
    useSettingsStore.setState({ varnEndpoint: endpoint, varnApiKey: GATEWAY_KEY });
    const { runHttpProbe } = await import("./runner");
    return runHttpProbe();
  }

  const table: {
    name: string;
    endpoint: string;
    setUp?: (rig: LabRig) => void;
    ok: boolean;
    output: string[];
    sent: { path: string; authorization?: string }[];
  }[] = [
    {
      name: "404 on /health, 200 on the root",
      endpoint: GW,
      setUp: (r) => (r.gateway.health["/health"].status = 404),
      ok: true,
      output: [
        ...head(GW, true),
        ...block(GW + "/health", "status: 404", "latency: 0ms", "bodyLen: 15", "x-varn-orvek-latency-ms: 3"),
        ...block(GW, "status: 200", "latency: 0ms", "bodyLen: 5"),
      ],
      sent: [
        { path: "/health", authorization: "Bearer " + TOKEN },
        { path: "/", authorization: "Bearer " + TOKEN },
      ],
    },
    {
      name: "a trailing slash comes off before /health only",
      endpoint: GW + "/",
      ok: true,
      output: [
        ...head(GW + "/", true),
        ...block(GW + "/health", "status: 200", "latency: 0ms", "bodyLen: 15", "x-varn-orvek-latency-ms: 3"),
        ...block(GW + "/", "status: 200", "latency: 0ms", "bodyLen: 5"),
      ],
      sent: [{ path: "/health" }, { path: "/" }],
    },
    {
      name: "an endpoint with a path",
      endpoint: GW + "/v2",
      setUp: (r) => (r.gateway.health["/v2/health"] = { status: 200, body: "up" }),
      ok: true,
      output: [
        ...head(GW + "/v2", true),
        ...block(GW + "/v2/health", "status: 200", "latency: 0ms", "bodyLen: 2"),
        ...block(GW + "/v2", "status: 404", "latency: 0ms", "bodyLen: 21"),
      ],
      sent: [{ path: "/v2/health" }, { path: "/v2" }],
    },
    {
      name: "both answers 500",
      endpoint: GW,
      setUp: (r) => {
        r.gateway.health["/health"] = { status: 500, body: "" };
        r.gateway.health["/"] = { status: 500, body: "" };
      },
      ok: false,
      output: [
        ...head(GW, true),
        ...block(GW + "/health", "status: 500", "latency: 0ms", "bodyLen: 0"),
        ...block(GW, "status: 500", "latency: 0ms", "bodyLen: 0"),
      ],
      sent: [{ path: "/health" }, { path: "/" }],
    },
    {
      name: "a provider's host: no token read, the native refusal twice",
      endpoint: "https://api.openai.com",
      ok: false,
      output: [
        ...head("https://api.openai.com", false),
        ...refused("https://api.openai.com/health"),
        ...refused("https://api.openai.com"),
      ],
      sent: [],
    },
    {
      name: "a host off the allowlist",
      endpoint: "https://evil.example",
      ok: false,
      output: [
        ...head("https://evil.example", false),
        ...refused("https://evil.example/health"),
        ...refused("https://evil.example"),
      ],
      sent: [],
    },
    {
      name: "the gateway over http: no token",
      endpoint: "http://api.orvek.example",
      ok: false,
      output: [
        ...head("http://api.orvek.example", false),
        ...refused("http://api.orvek.example/health"),
        ...refused("http://api.orvek.example"),
      ],
      sent: [],
    },
  ];

  it.each(table)("$name", async ({ endpoint, setUp, ok, output, sent }) => {
    fakeTimers();
    const result = await probe(endpoint, setUp);
    expect(result.output.split("\n")).toEqual(output);
    expect(result.ok).toBe(ok);
    expect(rig.gateway.log.map((e) => ({ path: e.path, authorization: e.headers.authorization }))).toMatchObject(sent);
    for (const e of rig.gateway.log) expect(e.headers.accept).toBe("application/json");
    const calls = rig.bridge.calls.filter((c) => c.cmd === "http_request");
    for (const c of calls)
      if (!String((c.args.req as { url: string }).url).startsWith(GW))
        expect((c.args.req as { headers: Record<string, string> }).headers).toEqual({ Accept: "application/json" });
  });

  it("a hung /health times out after 15 s and the root is still probed", async () => {
    fakeTimers();
    const run = probe(GW, (r) => r.gateway.holds.push({ path: "/health" }));
    await until(() => rig.gateway.heldCount === 1, "the held /health");
    await vi.advanceTimersByTimeAsync(15_000);
    const result = await run;
    expect(result.output.split("\n").slice(4, 7)).toEqual([
      "GET " + GW + "/health",
      "  ERROR: Timed out after 15000 ms",
      "",
    ]);
    expect(result.ok).toBe(true);
    rig.gateway.release();
  });

  it("Cancel while /health is in flight ends it and the root is not sent", async () => {
    await rig.signIn();
    rig.gateway.holds.push({ path: "/health" });
    const { runHttpProbe } = await import("./runner");
    const controller = new AbortController();
    const run = runHttpProbe(controller.signal);
    await until(() => rig.gateway.heldCount === 1, "the held /health");
    controller.abort();
    const result = await run;
    expect(result.output.split("\n").slice(4)).toEqual([
      ...block(GW + "/health", "ERROR: Cancelled"),
      ...block(GW, "ERROR: Cancelled"),
    ]);
    expect(result.ok).toBe(false);
    expect(rig.gateway.log.map((e) => e.path)).toEqual(["/health"]);
    rig.gateway.release();
  });

  it("masks x-varn values that hold the token or the gateway key", async () => {
    fakeTimers();
    const result = await probe(GW, (r) => {
      r.gateway.health["/"].echoAuthorization = true;
      r.gateway.health["/health"].headers = { "x-varn-key-seen": "key=" + GATEWAY_KEY, "x-varn-region": "eu" };
    });
    expect(result.output).not.toContain(TOKEN);
    expect(result.output).not.toContain(GATEWAY_KEY);
    expect(result.output.split("\n")).toEqual(
      expect.arrayContaining([
        `  x-varn-key-seen: (masked, ${("key=" + GATEWAY_KEY).length} chars)`,
        "  x-varn-region: eu",
        `  x-varn-echo-authorization: (masked, ${("Bearer " + TOKEN).length} chars)`,
      ]),
    );
  });
});

describe("token estimate", () => {
  const HEAD = [
    "Token & cost estimate (sample prompt, 957 chars)",
    "",
    "Raw input tokens (approx):       240",
    "After typical 60% compression:   96",
    "Compression delta:               -144 tokens (60%)",
    "",
  ];
  const model = (id: string, name: string, inputPricePer1k: number) => ({
    id,
    name,
    provider: "P",
    providerKey: "p",
    inputPricePer1k,
    outputPricePer1k: 0,
    available: true,
  });

  it.each([
    { name: "an empty model store", models: [], tail: ["No models loaded yet — token cost estimate skipped."] },
    {
      name: "models in the store's order, a long name not cut, a priceless model at 0",
      models: [
        model("a", "gpt-4o-mini", 0.003),
        model("b", "a-model-name-longer-than-twenty-eight", 0.01),
        model("c", "no price", Number.NaN),
      ],
      tail: [
        "Cost across available models (input only, USD):",
        "  gpt-4o-mini                  raw=$0.000720  orvek=$0.000288  saved=$0.000432",
        "  a-model-name-longer-than-twenty-eight raw=$0.002400  orvek=$0.000960  saved=$0.001440",
        "  no price                     raw=$0.000000  orvek=$0.000000  saved=$0.000000",
      ],
    },
  ])("$name", async ({ models, tail }) => {
    const { useModelStore } = await import("@/store/modelStore");
    useModelStore.setState({ models });
    const { runTokenEstimate, SAMPLE_PROMPT } = await import("./runner");
    expect(SAMPLE_PROMPT).toHaveLength(957);
    const result = await runTokenEstimate();
    expect(result.ok).toBe(true);
    expect(result.output.split("\n")).toEqual([...HEAD, ...tail]);
  });
});
