// A/B cost savings (real).
//
// Method: send the same eight-turn conversation twice through the gateway. Run A is ordinary
// traffic: the gateway compresses the prompt and recalls earlier facts as it always does. Run B
// sends every request with "X-Varn-Bypass: true", which asks the gateway (KQ3) to skip its own
// processing and forward the prompt verbatim to the provider. Run B starts again from the system
// message: the two runs are independent conversations on the same model, endpoint and key.
//
// What is compared: the customer charge the gateway itself reports for every turn
// (X-Varn-Customer-Charge-Usd), summed per run. The savings figures shown elsewhere in the client
// are a calculated counter-factual (what the tokens would have cost at list price); this test bills
// the same prompt twice and measures the difference between two real charges on the account.
//
// Cost: about 16 chat turns, both runs billed. The bypass run is billed at about twice the full
// provider list price, so a run comes to about $0.05–$0.30 depending on the model.
//
// Pass: run B cost more than run A (by more than a rounding hair). When no turn of run B comes
// back with "X-Varn-Bypassed: true" the gateway ignored the header, the two runs cannot be
// compared, and the verdict says that this gateway build does not honour the bypass yet.
import { pad, pct, pickTestModel, resolveVarnCreds, sendTurn, sleep } from "../helpers";
import type { ChatTurn, LabTestContext, LabTestMeta, LabTestResult, TurnResult } from "../types";

export const meta: LabTestMeta = {
  id: "ab-cost-savings",
  name: "A/B cost savings (real)",
  nameNb: "A/B kost-besparelse (ekte)",
  summary:
    "Sends the same 8-turn prompt with ORVEK on, then with ORVEK bypassed. Compares the actual customer-charge totals. Real measurement, not calculation.",
  summaryNb:
    "Sender samme 8-turs prompt med ORVEK på, så med ORVEK bypass. Sammenligner faktisk kunde-charge-total. Ekte måling, ikke beregning.",
  icon: "sliders-horizontal",
  sortOrder: 270,
  durationEstimate: "~60s",
  hitsLiveApi: true,
  estimatedCostUsd: 0.04,
};

export const SYSTEM =
  "You are a senior infrastructure consultant. Answer concisely and use earlier facts when relevant.";

export const SCENARIO: readonly string[] = [
  "Project Aurora kickoff. Team: 22 engineers led by Linnea Lindahl out of Oslo office. Quarterly budget $612,000.",
  "Primary cluster: us-east-1 EKS, 28 nodes, m6i.4xlarge. Standby: us-west-2 with 8-node warm pool.",
  "Database: Postgres 16 on Aurora, 2 writers, 6 readers. p99 < 6ms for OLTP, < 80ms for analytics queries.",
  "Tech stack: Go 1.22 on backend, React 19 on frontend, Kafka 3.7 for event bus, Redis 7.2 for session cache.",
  "Customer SLA tiers: Gold (99.99%, 24h support), Silver (99.9%, business-hours), Bronze (99.5%, email-only).",
  "Compliance: SOC 2 Type II + GDPR + HIPAA. Audit window: Q1 2027. External auditor: Deloitte Norway.",
  "Given everything above, what is our cluster headroom in us-east-1 if we lose 3 nodes during peak?",
  "Summarise the project facts you remember in five short bullets.",
];

/** The gateway change that brings bypass support. */
export const BYPASS_CHANGE = "KQ3 bypass";
const TURN_PAUSE_MS = 700;
const RUN_PAUSE_MS = 1_500;
// a saving counts only above this: equal totals summed in another order differ by binary noise
const MARGIN = 1e-9;
const CANCELLED = "Cancelled";

export interface RunSummary {
  totalCharge: number;
  totalOriginalTokens: number;
  totalCompressedTokens: number;
  totalLatencyMs: number;
  bypassedConfirmed: boolean;
  perTurn: TurnResult[];
}

/** Dollars with 8 decimals; a value that rounds to zero prints without a minus sign. */
const usd = (v: number) => {
  const rounded = Number(v.toFixed(8));
  return (rounded === 0 ? 0 : rounded).toFixed(8);
};

const HEAD = "Turn |  Customer charge | Original | Compressed | Latency";
const RULE = "-----|------------------|----------|------------|--------";

/** Runs the eight turns once, with or without the bypass header; stops early on cancel. */
export async function runScenario(
  baseURL: string,
  varnKey: string,
  model: string,
  bypass: boolean,
  signal: AbortSignal,
  onLine: (line: string) => void,
): Promise<RunSummary> {
  const summary: RunSummary = {
    totalCharge: 0,
    totalOriginalTokens: 0,
    totalCompressedTokens: 0,
    totalLatencyMs: 0,
    bypassedConfirmed: false,
    perTurn: [],
  };
  const messages: ChatTurn[] = [{ role: "system", content: SYSTEM }];
  const headers: Record<string, string> = bypass ? { "X-Varn-Bypass": "true" } : {};
  for (let i = 1; i <= SCENARIO.length; i++) {
    if (signal.aborted) break;
    messages.push({ role: "user", content: SCENARIO[i - 1] });
    let turn: TurnResult;
    try {
      turn = await sendTurn(baseURL, varnKey, messages, model, headers, signal);
    } catch (e) {
      // a turn cut off by the user's cancel is no failed turn: the run just stops
      if (signal.aborted) break;
      throw e;
    }
    const v = turn.varn;
    summary.totalCharge += v.customerCharge;
    summary.totalOriginalTokens += v.originalTokens;
    summary.totalCompressedTokens += v.compressedTokens;
    summary.totalLatencyMs += turn.latencyMs;
    summary.perTurn.push(turn);
    if (v.bypassed) summary.bypassedConfirmed = true;
    const line = [
      pad(i, 4, true),
      pad("$" + usd(v.customerCharge), 14, true),
      pad(v.originalTokens, 8, true),
      pad(v.compressedTokens, 10, true),
      `${turn.latencyMs}ms`,
    ].join(" | ");
    onLine(bypass && v.bypassed ? line + " (bypassed)" : line);
    messages.push({ role: "assistant", content: turn.reply });
    await sleep(TURN_PAUSE_MS, signal).catch(() => undefined);
  }
  return summary;
}

const cancelled = (): LabTestResult => ({ ok: false, verdict: CANCELLED, output: "", metrics: [], chart: [] });

export async function run(ctx: LabTestContext): Promise<LabTestResult> {
  const { baseURL, varnKey } = await resolveVarnCreds();
  const model = await pickTestModel(ctx.modelOverride);
  const log = (line: string) => ctx.log(line);
  log("=== A/B cost-savings comparison ===");
  log(`Endpoint: ${baseURL}`);
  log(`Model:    ${model}`);
  log(`Turns:    ${SCENARIO.length}  (sent twice — once with ORVEK, once with bypass)`);
  log("");

  log("--- Run A: ORVEK active ---");
  log(HEAD);
  log(RULE);
  const a = await runScenario(baseURL, varnKey, model, false, ctx.signal, log);
  if (ctx.signal.aborted) return cancelled();

  await sleep(RUN_PAUSE_MS, ctx.signal).catch(() => undefined);

  log("");
  log("--- Run B: ORVEK bypassed (X-Varn-Bypass: true) ---");
  log(HEAD);
  log(RULE);
  const b = await runScenario(baseURL, varnKey, model, true, ctx.signal, log);
  if (ctx.signal.aborted) return cancelled();

  if (!b.bypassedConfirmed) {
    log("");
    log("KQ3 did not return X-Varn-Bypassed: true on Run B. The bypass header was");
    log("likely ignored. This test needs the KQ3 build that honours X-Varn-Bypass");
    log(`(${BYPASS_CHANGE}). Run A and Run B charges will look identical.`);
    return {
      ok: false,
      verdict: `KQ3 build does not honour X-Varn-Bypass yet — needs ${BYPASS_CHANGE} deploy`,
      verdictNb: `KQ3-bygget respekterer ikke X-Varn-Bypass ennå — trenger ${BYPASS_CHANGE}-deploy`,
      output: "",
      metrics: [],
      chart: [],
    };
  }

  const savedUsd = b.totalCharge - a.totalCharge;
  const savedPct = b.totalCharge > 0 ? savedUsd / b.totalCharge : 0;

  log("");
  log("=== A/B COMPARISON ===");
  log("                            With ORVEK (A)    Without ORVEK (B)");
  log(`Total customer charge:      $${pad(usd(a.totalCharge), 13, true)}    $${pad(usd(b.totalCharge), 13, true)}`);
  log(
    `Total original tokens:       ${pad(a.totalOriginalTokens, 13, true)}     ${pad(b.totalOriginalTokens, 13, true)}`,
  );
  log(
    `Total compressed tokens:     ${pad(a.totalCompressedTokens, 13, true)}     ${pad(b.totalCompressedTokens, 13, true)}`,
  );
  log(`Total latency:               ${pad(a.totalLatencyMs, 11, true)}ms     ${pad(b.totalLatencyMs, 11, true)}ms`);
  log("");
  log(`SAVED with ORVEK: $${usd(savedUsd)} (${pct(savedPct, 1)} of bypass charge)`);

  for (let n = 1; n <= SCENARIO.length; n++) {
    ctx.chartPoint("withOrvek", n, a.perTurn[n - 1]?.varn.customerCharge ?? 0);
    ctx.chartPoint("bypassed", n, b.perTurn[n - 1]?.varn.customerCharge ?? 0);
  }

  ctx.metric("totalChargeWithOrvekUsd", a.totalCharge, "USD");
  ctx.metric("totalChargeBypassedUsd", b.totalCharge, "USD");
  ctx.metric("measuredSavingsUsd", savedUsd, "USD");
  ctx.metric("measuredSavingsPercent", savedPct);
  ctx.metric("totalLatencyDeltaMs", a.totalLatencyMs - b.totalLatencyMs, "ms");

  if (savedUsd > MARGIN)
    return {
      ok: true,
      verdict: `ORVEK saved $${usd(savedUsd)} (${pct(savedPct, 1)}) on this 8-turn run`,
      verdictNb: `ORVEK sparte $${usd(savedUsd)} (${pct(savedPct, 1)}) på denne 8-turs-kjøringen`,
      output: "",
      metrics: [],
      chart: [],
    };
  return {
    ok: false,
    verdict: `ORVEK did NOT save money — bypass cost $${usd(-savedUsd)} less. Investigate.`,
    verdictNb: `ORVEK sparte IKKE penger — bypass var $${usd(-savedUsd)} billigere. Undersøk.`,
    output: "",
    metrics: [],
    chart: [],
  };
}
