// ORVEK compression savings.
//
// Method: send a fixed ten-turn conversation ("Project Meridian": five turns that state facts,
// then five questions about them) through the gateway, the same endpoint the chat uses, resending
// the whole history every turn. For each turn read what the gateway says it did with the prompt:
// the tokens the history would have cost, the tokens it sent on to the model, the tokens saved,
// the compression ratio and the earlier facts it recalled.
//
// Why: it proves end to end that the gateway really shrinks the prompt. The scenario is the same
// as that of Tolmar's stand-alone command-line tool, so drift between the two can be looked into.
//
// Pass: at least five turns answered and the late-turn average ratio (the last five ratios) at
// least 30 %. The floor lies well below what the gateway typically reaches here (60–90 %): the
// test asks whether compression measurably happened, allowing for network hiccups and truncated
// headers. A failing turn ends the loop; the completed turns are still judged.
import { pad, pct, pickTestModel, resolveVarnCreds, sleep, tryTurn } from "../helpers";
import type { ChatTurn, LabTestContext, LabTestMeta, LabTestResult } from "../types";

export const meta: LabTestMeta = {
  id: "compression-savings",
  name: "ORVEK compression savings",
  nameNb: "ORVEK kompresjon-besparelse",
  summary:
    "Runs a 10-turn conversation through ORVEK and reports per-turn token compression. Verifies that ORVEK actually shrinks the prompt sent to the LLM.",
  summaryNb:
    "Kjører en 10-turs samtale gjennom ORVEK og rapporterer token-kompresjon per tur. Verifiserer at ORVEK faktisk krymper det som sendes til LLM-en.",
  icon: "sliders-horizontal",
  sortOrder: 100,
  durationEstimate: "~30s",
  hitsLiveApi: true,
  // ten turns at the budget tier come to about one cent before the gateway's savings
  estimatedCostUsd: 0.02,
};

export const SYSTEM = "You are a senior software engineering consultant. Answer concisely.";

export const SCENARIO: readonly string[] = [
  "Project Meridian kickoff. Team: 14 engineers led by Devika Ramanathan. Budget: $347,500. Deadline: September 22, 2026.",
  "Primary server: 172.31.8.55:9443. Database: PostgreSQL on port 5432. Redis on port 6379.",
  "Database: bid_events 450M rows. p99 target: 8ms lookups. Storage: 2.3TB. PgBouncer on 172.31.8.60:6432.",
  "AWS EKS us-east-2: $23,450/month compute. CDN $4,200/month. DR $7,100/month. Total: $34,750/month.",
  "Security: SOC 2 audit Jan 15, 2027. Key rotation 90 days. TLS 1.3, AES-256-GCM.",
  "What is the total monthly infrastructure cost?",
  "What port is the database on?",
  "Who leads the team and what is the budget?",
  "When is the SOC 2 audit?",
  "What is the p99 latency target?",
];

export const PASS_THRESHOLD = 0.3;
const PAUSE_MS = 800;
// a limit is inclusive: a value exactly at it passes despite binary arithmetic
const MARGIN = 1e-9;
// the log is stored and exported: its figures group the English way
const group = (n: number) => n.toLocaleString("en-US");
const mean = (xs: readonly number[]) => (xs.length ? xs.reduce((a, b) => a + b, 0) / xs.length : 0);

export async function run(ctx: LabTestContext): Promise<LabTestResult> {
  const { baseURL, varnKey } = await resolveVarnCreds();
  const model = await pickTestModel(ctx.modelOverride);
  ctx.log(`Endpoint: ${baseURL}`);
  ctx.log(`Model:    ${model}`);
  ctx.log(`Turns:    ${SCENARIO.length}`);
  ctx.log("");
  ctx.log("Turn | Original | Compressed | Saved   | Ratio  | Recalls | Latency");
  ctx.log("-----|----------|------------|---------|--------|---------|--------");

  const messages: ChatTurn[] = [{ role: "system", content: SYSTEM }];
  let original = 0;
  let compressed = 0;
  let saved = 0;
  let turns = 0;
  const ratios: number[] = [];

  for (let i = 1; i <= SCENARIO.length && !ctx.signal.aborted; i++) {
    messages.push({ role: "user", content: SCENARIO[i - 1] });
    const sent = await tryTurn(baseURL, varnKey, messages, model, ctx.signal);
    if (!sent.turn) {
      if (sent.error !== null) ctx.log(`${pad(i, 4, true)} | ERROR: ${sent.error}`);
      break;
    }
    const turn = sent.turn;
    const v = turn.varn;
    original += v.originalTokens;
    compressed += v.compressedTokens;
    saved += v.tokensSaved;
    turns++;
    ratios.push(v.compressionRatio);
    ctx.log(
      [
        pad(i, 4, true),
        pad(v.originalTokens, 8, true),
        pad(v.compressedTokens, 10, true),
        pad(v.tokensSaved, 7, true),
        pad(pct(v.compressionRatio, 1), 6, true),
        pad(v.recallCount, 7, true),
        `${turn.latencyMs}ms`,
      ].join(" | "),
    );
    ctx.chartPoint("original", i, v.originalTokens);
    ctx.chartPoint("compressed", i, v.compressedTokens);
    messages.push({ role: "assistant", content: turn.reply });
    await sleep(PAUSE_MS, ctx.signal).catch(() => undefined);
  }

  ctx.log("");
  ctx.log("--- Totals ---");
  ctx.log(`Original tokens:   ${group(original)}`);
  ctx.log(`Compressed tokens: ${group(compressed)}`);
  ctx.log(`Saved tokens:      ${group(saved)}`);
  const average = mean(ratios);
  const lateRatios = ratios.slice(-5);
  const late = mean(lateRatios);
  const last = ratios.length;
  const first = Math.max(1, last - 4);
  ctx.log(`Average ratio:      ${pct(average, 1)}`);
  ctx.log(`Late-turn average:  ${pct(late, 1)} (turns ${first}–${last})`);

  ctx.metric("totalOriginalTokens", original, "tokens");
  ctx.metric("totalCompressedTokens", compressed, "tokens");
  ctx.metric("totalSavedTokens", saved, "tokens");
  ctx.metric("avgCompressionRatio", average);
  ctx.metric("lateCompressionRatio", late);
  ctx.metric("turnsCompleted", turns);

  const ok = turns >= 5 && late >= PASS_THRESHOLD - MARGIN;
  const shown = pct(late, 1);
  return ok
    ? {
        ok,
        verdict: `OK — late-turn compression averaged ${shown} across ${turns} turns`,
        verdictNb: `OK — sen-tur kompresjon snitt ${shown} over ${turns} turer`,
        output: "",
        metrics: [],
        chart: [],
      }
    : {
        ok,
        verdict: `Below threshold — late-turn compression ${shown} (need ≥30%)`,
        verdictNb: `Under terskel — sen-tur kompresjon ${shown} (krever ≥30%)`,
        output: "",
        metrics: [],
        chart: [],
      };
}
