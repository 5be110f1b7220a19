// The first-turn billing test against the lab gateway: a clean split passes; drift, a wrong share,
// no billing signal and a missing request id each fail with their own issue; limits are
// inclusive; a failed request ends through the runner's error path.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { GATEWAY_KEY, TOKEN, openLab, untilHeld, type LabRig } from "@/test/lab";
import { fakeTimers } from "@/test/services";
import type { LabTestDefinition } from "../labTestService";

// the lab folder on disk (the tests run from web/)
const LAB = join(process.cwd(), "lab");

let rig: LabRig;
beforeEach(async () => {
  rig = openLab();
  await rig.signIn();
});
afterEach(async () => {
  await rig.close();
});

const definition = { id: "first-turn-billing", runner: "in-app" } as LabTestDefinition;

async function run(
  setUp: (r: LabRig) => void = () => undefined,
  options: { signal?: AbortSignal; model?: string } = {},
) {
  setUp(rig);
  const { useSettingsStore } = await import("@/store/settingsStore");
  useSettingsStore.setState({ varnApiKey: GATEWAY_KEY });
  const { runInAppTest } = await import("../runner");
  return runInAppTest(definition, { signal: options.signal, modelOverride: options.model ?? "m-test" });
}

const money =
  (gross: number, customer: number, profit: number, charge = 0.0005) =>
  (r: LabRig) =>
    Object.assign(r.gateway.headers, {
      "x-varn-customer-charge-usd": charge,
      "x-varn-gross-savings-usd": gross,
      "x-varn-customer-savings-usd": customer,
      "x-varn-tolmar-profit-usd": profit,
    });

const OK = [
  "Billing pipeline fired from turn 1 with a clean 60/40 split",
  "Billing-pipelinen fyrte fra tur 1 med ren 60/40-splitt",
];
const ONE = ["1 billing issue found — see log", "1 billing-problem funnet — se logg"];
const TWO = ["2 billing issues found — see log", "2 billing-problemer funnet — se logg"];

describe("first-turn billing", () => {
  it("with an empty endpoint setting the turns go to the default endpoint with the user's token", async () => {
    const { useSettingsStore } = await import("@/store/settingsStore");
    useSettingsStore.setState({ varnEndpoint: "" });
    const result = await run();
    expect(result.ok).toBe(true);
    const posts = rig.gateway.log.filter((e) => e.path === "/v1/chat/completions");
    expect(posts.length).toBeGreaterThan(0);
    for (const { headers } of posts)
      expect([headers["x-varn-key"], headers.authorization, headers["x-client-id"]]).toEqual([
        GATEWAY_KEY,
        `Bearer ${TOKEN}`,
        "vhx",
      ]);
  });

  it.each([
    {
      name: "a clean split from the gateway",
      setUp: undefined,
      ok: true,
      verdicts: OK,
      lines: ["All billing invariants OK."],
    },
    {
      name: "a drift between the shares and the gross",
      setUp: money(0.001, 0.0006, 0.0006),
      ok: false,
      verdicts: ONE,
      lines: [
        "Found 1 billing issue:",
        "  - 60/40 split drift: customer 0.00060000 + tolmar 0.00060000 = 0.00120000 ≠ gross 0.00100000 (drift 0.00020000)",
      ],
    },
    {
      name: "a wrong share together with a drift",
      setUp: money(0.001, 0.0007, 0.0005),
      ok: false,
      verdicts: TWO,
      lines: ["Found 2 billing issues:", "  - Customer share 70.0% outside expected 60% (±5pp)"],
    },
    { name: "drift and share exactly at their limits", setUp: money(0.001, 0.00065, 0.00045), ok: true, verdicts: OK },
    { name: "a share of exactly 0.55", setUp: money(0.0002, 0.00011, 0.00009), ok: true, verdicts: OK },
    // in binary 0.00055 + 0.00055 − 0.001 is a hair above 0.0001, 0.00165 ÷ 0.003 a hair below 0.55
    {
      name: "a drift that lands a hair past 0.0001 in binary",
      setUp: money(0.001, 0.00055, 0.00055),
      ok: true,
      verdicts: OK,
    },
    {
      name: "a share that lands a hair below 0.55 in binary",
      setUp: money(0.003, 0.00165, 0.00135),
      ok: true,
      verdicts: OK,
    },
    {
      name: "a drift a hair past the limit",
      setUp: money(0.001, 0.0006, 0.00050001),
      ok: false,
      verdicts: ONE,
      lines: [
        "  - 60/40 split drift: customer 0.00060000 + tolmar 0.00050001 = 0.00110001 ≠ gross 0.00100000 (drift 0.00010001)",
      ],
    },
    {
      name: "a charge of 0 with savings (an API customer)",
      setUp: money(0.0001, 0.00006, 0.00004, 0),
      ok: true,
      verdicts: OK,
    },
    {
      name: "all four figures 0",
      setUp: money(0, 0, 0, 0),
      ok: false,
      verdicts: ONE,
      lines: ["  - No billing signal at all — KQ3 skipped the billing pipeline"],
      noShare: true,
    },
    {
      name: "the request id only as X-Request-Id, the tier missing",
      setUp: (r: LabRig) => {
        r.gateway.spelling.requestId = "fallback";
        r.gateway.spelling.tier = "absent";
      },
      ok: true,
      verdicts: OK,
      lines: ["  tier:                  (missing)", "  request_id:            req-1"],
    },
    {
      name: "no request id at all",
      setUp: (r: LabRig) => (r.gateway.billing.requestId = false),
      ok: false,
      verdicts: ONE,
      lines: [
        "  request_id:            (missing)",
        "  - X-Varn-Request-Id missing — no way to correlate this charge in audit logs",
      ],
    },
  ])("$name", async ({ setUp, ok, verdicts, lines, noShare }) => {
    const result = await run(setUp);
    expect(result.ok).toBe(ok);
    expect([result.verdict, result.verdictNb]).toEqual(verdicts);
    const log = result.output.split("\n");
    expect(log.slice(0, 4)).toEqual([
      "Endpoint: https://api.orvek.example",
      "Model:    m-test",
      "",
      "Sending one fresh chat turn...",
    ]);
    for (const line of lines ?? []) expect(log).toContain(line);
    expect(result.metrics!.map((m) => [m.name, m.unit])).toEqual([
      ["customerChargeUsd", "USD"],
      ["grossSavingsUsd", "USD"],
      ["customerSavingsUsd", "USD"],
      ["tolmarProfitUsd", "USD"],
      ...(noShare ? [] : [["customerShareOfGross", undefined]]),
    ]);
    expect(result.chart).toEqual([]);
    // one plain request: the two messages, the override's model, no extra header
    expect(rig.gateway.log).toHaveLength(1);
    expect(rig.gateway.log[0].json).toEqual({
      model: "m-test",
      messages: [
        { role: "system", content: "You are a brief assistant." },
        { role: "user", content: 'Reply with just "OK" and nothing else.' },
      ],
    });
    expect(
      Object.keys(rig.gateway.log[0].headers).filter((h) => h.startsWith("x-varn-") && h !== "x-varn-key"),
    ).toEqual([]);
  });

  it("prints the billing lines aligned, money with 8 decimals", async () => {
    const result = await run(money(0.0001, 0.00006, 0.00004, 0.00002));
    expect(result.output.split("\n").slice(7, 15)).toEqual([
      "Billing headers:",
      "  customer_charge_usd:   0.00002000",
      "  gross_savings_usd:     0.00010000",
      "  customer_savings_usd:  0.00006000",
      "  tolmar_profit_usd:     0.00004000",
      expect.stringMatching(/^ {2}listprice_usd: {9}\d+\.\d{8}$/),
      "  tier:                  budget",
      "  request_id:            req-1",
    ]);
    expect(result.metrics!.find((m) => m.name === "customerShareOfGross")?.value).toBeCloseTo(0.6, 12);
  });

  it.each([
    ["a JSON body", { error: { message: "slow down" } }, 'HTTP 429: {"error":{"message":"slow down"}}'],
    ["a text body", "<p>Too many</p>", 'HTTP 429: {"error":{"message":"HTTP 429: Too many"}}'],
  ])("a 429 with %s ends through the error path with the first four lines", async (_n, body, text) => {
    const result = await run((r) => r.gateway.failures.push({ turn: 1, status: 429, body }));
    expect(result).toMatchObject({ ok: false, verdict: text, metrics: [] });
    expect(result.output).toBe(
      [
        "Endpoint: https://api.orvek.example",
        "Model:    m-test",
        "",
        "Sending one fresh chat turn...",
        "",
        "ERROR: " + text,
      ].join("\n"),
    );
  });

  it.each([
    ["a cancel with the request in flight", "Cancelled"],
    ["a request that outlasts 120 s", "Timed out after 120000 ms"],
  ])("%s ends through the error path: %s, no figures", async (_name, verdict) => {
    fakeTimers();
    const controller = new AbortController();
    rig.gateway.holds.push({ turn: 1 });
    const p = run(undefined, { signal: controller.signal });
    await untilHeld(rig);
    expect(rig.gateway.heldCount).toBe(1);
    if (verdict === "Cancelled") controller.abort();
    else await vi.advanceTimersByTimeAsync(120_000);
    const result = await p;
    rig.gateway.release();
    expect(result).toMatchObject({ ok: false, verdict, metrics: [] });
    expect(result.output.split("\n").slice(-2)).toEqual(["", "ERROR: " + verdict]);
  });

  it("a cancel before the request sends nothing and fails with Cancelled", async () => {
    const result = await run(undefined, { signal: AbortSignal.abort() });
    expect(result).toMatchObject({ ok: false, verdict: "Cancelled" });
    expect(rig.gateway.log).toEqual([]);
  });

  it("the registry shows the files that run, in the lab's order", async () => {
    const { BUILT_IN_TESTS } = await import("../tests");
    // every built-in test in the order the lab presents them; each lives in the camel-cased file of its id
    const ORDER = [
      "compression-savings",
      "o1-token-bounded",
      "memory-bounds-proof",
      "ab-cost-savings",
      "first-turn-billing",
      "cross-session-isolation",
      "recall-accuracy",
    ];
    const ids = BUILT_IN_TESTS.map((t) => t.meta.id);
    expect(ids).toEqual(ORDER.filter((id) => ids.includes(id)));
    expect(ids).toEqual(
      expect.arrayContaining([
        "compression-savings",
        "ab-cost-savings",
        "first-turn-billing",
        "cross-session-isolation",
      ]),
    );
    const file = (id: string) => id.replace(/-([a-z0-9])/g, (_, c: string) => c.toUpperCase()) + ".ts";
    for (const entry of BUILT_IN_TESTS) {
      const shown = await entry.loadSources();
      expect(shown.source).toBe(readFileSync(join(LAB, "tests", file(entry.meta.id)), "utf8"));
      expect(shown.helpersSource).toBe(readFileSync(join(LAB, "helpers.ts"), "utf8"));
      expect(shown.typesSource).toBe(readFileSync(join(LAB, "types.ts"), "utf8"));
    }
  });
});
