// ORVEK memory bounds proof.
//
// Method: run a fifty-turn conversation through the gateway that keeps adding facts (each one
// grows the gateway's recall index), with a recall question every fifth turn (which exercises
// it), and read per turn three figures of the gateway's own state: the size of its recall index
// (X-Varn-Orvek-Oracle-Size), the facts it has pinned (X-Varn-Orvek-Pinned-Facts) and the
// session's memory in KB (X-Varn-Orvek-Memory-Kb). Compare, per figure, the average over turns
// 45–50 with the average over turns 5–10.
//
// Why: the token-bounded proof shows that the prompt the gateway forwards stays bounded; this one
// shows that the gateway's internal state does too, so a session can run for hours without the
// gateway piling up state.
//
// Pass: at least 48 turns answered and every figure the gateway reported levelling off: its late
// average more than 0 and at most 1.5 times its early average. A figure never reported takes no
// part. A gateway build that sends none of the three headers gets a verdict that says so, instead
// of a silent failure.
import { pad, pickTestModel, resolveVarnCreds, sleep, tryTurn } from "../helpers";
import type { ChatTurn, LabTestContext, LabTestMeta, LabTestResult } from "../types";

export const meta: LabTestMeta = {
  id: "memory-bounds-proof",
  name: "ORVEK memory bounds proof",
  nameNb: "ORVEK minne-bounds-bevis",
  summary:
    "Runs 50 turns and plots ORVEK oracle index, pinned facts, and per-session memory-KB. Verifies ORVEKs internal state stays bounded — not just the prompt.",
  summaryNb:
    "Kjører 50 turer og plotter ORVEK oracle-index, pinnede fakta og minne-KB per sesjon. Verifiserer at ORVEKs interne tilstand forblir bounded — ikke bare prompten.",
  icon: "flask-conical",
  sortOrder: 220,
  durationEstimate: "~2-3 min",
  hitsLiveApi: true,
  // fifty turns with a growing context: the most expensive lab test
  estimatedCostUsd: 0.1,
};

export const TOTAL_TURNS = 50;
export const PASS = 1.5;
const EARLY_FROM = 5;
const EARLY_TO = 10;
const LATE_FROM = TOTAL_TURNS - 5;
const MIN_SAMPLES = TOTAL_TURNS - 2;
const PAUSE_MS = 900;
// a limit is inclusive: a growth exactly at it passes despite binary arithmetic
const MARGIN = 1e-9;
/** The gateway release that first sends the three memory headers. */
export const TELEMETRY_RELEASE = "KQ3 memory-telemetry";

export const SYSTEM = "You are a senior infrastructure consultant. Acknowledge or recall briefly.";

const twoDigits = (n: number) => String(n).padStart(2, "0");

/** The user message of turn t: a recall question every fifth turn from 10 on, facts otherwise. */
export function userMessage(t: number): string {
  if (t % 5 === 0 && t > 5) return `What facts do you remember about turn ${Math.max(1, t - 12)}?`;
  return (
    `Turn ${t}: Hostname svc-${t}.lab.internal at ${t}.${2 * t}.${3 * t}.${4 * t}:${4000 + t}. ` +
    `Owner: team-${(t % 7) + 1}. Cost: $${1234 * t}/month. Sprint goal: ship feature F-${t}. ` +
    `Deadline: 2026-${twoDigits(((t - 1) % 12) + 1)}-${twoDigits((t % 28) + 1)}.`
  );
}

type Field = "oracleSize" | "pinnedFacts" | "memoryKb";

interface Sample {
  turn: number;
  oracleSize: number;
  pinnedFacts: number;
  memoryKb: number;
  compressedTokens: number;
}

/** The three series, in the order of the table, the checks and the verdicts. */
const SERIES: readonly { field: Field; name: string; nameNb: string; chart: string }[] = [
  { field: "oracleSize", name: "oracle index", nameNb: "oracle-indeks", chart: "oracle" },
  { field: "pinnedFacts", name: "pinned facts", nameNb: "pinnede fakta", chart: "pinned" },
  { field: "memoryKb", name: "memory KB", nameNb: "minne KB", chart: "memoryKb" },
];

interface Check {
  name: string;
  nameNb: string;
  ratio: number;
  ok: boolean;
}

const mean = (xs: readonly number[]) => (xs.length ? xs.reduce((a, b) => a + b, 0) / xs.length : 0);

export async function run(ctx: LabTestContext): Promise<LabTestResult> {
  const { baseURL, varnKey } = await resolveVarnCreds();
  const model = await pickTestModel(ctx.modelOverride);
  ctx.log("=== Memory bounds proof ===");
  ctx.log(`Endpoint: ${baseURL}`);
  ctx.log(`Model:    ${model}`);
  ctx.log(`Turns:    ${TOTAL_TURNS}`);
  ctx.log("");
  ctx.log("Turn | Oracle | Pinned | Memory(KB) | Compressed | Recalls");
  ctx.log("-----|--------|--------|------------|------------|--------");

  const messages: ChatTurn[] = [{ role: "system", content: SYSTEM }];
  const samples: Sample[] = [];
  // a series counts as reported once any answered turn gave its figure above 0
  const headerSeen: Record<Field, boolean> = { oracleSize: false, pinnedFacts: false, memoryKb: false };
  let lastError: string | null = null;

  for (let t = 1; t <= TOTAL_TURNS && !ctx.signal.aborted; t++) {
    messages.push({ role: "user", content: userMessage(t) });
    const sent = await tryTurn(baseURL, varnKey, messages, model, ctx.signal);
    if (!sent.turn) {
      lastError = sent.error;
      if (lastError !== null) ctx.log(`Turn ${t} failed: ${lastError}`);
      break;
    }
    const turn = sent.turn;
    const v = turn.varn;
    samples.push({
      turn: t,
      oracleSize: v.oracleSize,
      pinnedFacts: v.pinnedFacts,
      memoryKb: v.memoryKb,
      compressedTokens: v.compressedTokens,
    });
    for (const s of SERIES) if (v[s.field] > 0) headerSeen[s.field] = true;
    ctx.log(
      [
        pad(t, 4, true),
        pad(v.oracleSize, 6, true),
        pad(v.pinnedFacts, 6, true),
        pad(v.memoryKb, 10, true),
        pad(v.compressedTokens, 10, true),
        pad(v.recallCount, 7, true),
      ].join(" | "),
    );
    for (const s of SERIES) ctx.chartPoint(s.chart, t, v[s.field]);
    messages.push({ role: "assistant", content: turn.reply });
    await sleep(PAUSE_MS, ctx.signal).catch(() => undefined);
  }

  if (!SERIES.some((s) => headerSeen[s.field])) {
    ctx.log("");
    ctx.log("KQ3 did not surface any memory-bounds headers (X-Varn-Orvek-Oracle-Size,");
    ctx.log("X-Varn-Orvek-Pinned-Facts, X-Varn-Orvek-Memory-Kb).");
    ctx.log(`This test needs the KQ3 build that ships those headers (${TELEMETRY_RELEASE}).`);
    ctx.log("Open Settings → API and confirm the configured Varn endpoint, then ask");
    ctx.log("the Tolmar ops team for the KQ3 deploy status.");
    return {
      ok: false,
      verdict: `KQ3 build does not surface memory-bounds telemetry yet — needs ${TELEMETRY_RELEASE} deploy`,
      verdictNb: `KQ3-bygget eksponerer ikke minne-bounds-telemetri ennå — trenger ${TELEMETRY_RELEASE}-deploy`,
      output: "",
      metrics: [],
      chart: [],
    };
  }

  const early = samples.filter((s) => s.turn >= EARLY_FROM && s.turn <= EARLY_TO);
  const late = samples.filter((s) => s.turn >= LATE_FROM);
  const figures = SERIES.map((s) => {
    const e = mean(early.map((x) => x[s.field]));
    const l = mean(late.map((x) => x[s.field]));
    return { ...s, early: e, late: l, ratio: e === 0 ? 0 : l / e };
  });
  const [oracle, pinned, memory] = figures;
  const r = (n: number) => Math.round(n);
  const x = (n: number) => n.toFixed(2);

  ctx.log("");
  ctx.log("=== PLATEAU ANALYSIS ===");
  ctx.log(`Oracle index:  early=${r(oracle.early)}  late=${r(oracle.late)}  ratio=${x(oracle.ratio)}×`);
  ctx.log(`Pinned facts:  early=${r(pinned.early)}  late=${r(pinned.late)}  ratio=${x(pinned.ratio)}×`);
  ctx.log(`Memory (KB):   early=${r(memory.early)}     late=${r(memory.late)}     ratio=${x(memory.ratio)}×`);

  ctx.metric("totalTurns", samples.length);
  ctx.metric("lateOracleIndexSize", oracle.late);
  ctx.metric("latePinnedFacts", pinned.late);
  ctx.metric("lateMemoryKb", memory.late);
  ctx.metric("oracleGrowthRatio", oracle.ratio);
  ctx.metric("pinnedGrowthRatio", pinned.ratio);
  ctx.metric("memoryGrowthRatio", memory.ratio);

  const checks: Check[] = figures
    .filter((f) => headerSeen[f.field])
    .map((f) => ({ name: f.name, nameNb: f.nameNb, ratio: f.ratio, ok: f.ratio > 0 && f.ratio <= PASS + MARGIN }));
  const allOk = checks.length > 0 && checks.every((c) => c.ok);
  // ok follows its own rule: a turn failing at 49 or 50 after good figures passes beside "Aborted"
  const ok = allOk && samples.length >= MIN_SAMPLES;
  const n = samples.length + 1;
  const m = samples.length;
  const list = (nb: boolean) => checks.map((c) => `${nb ? c.nameNb : c.name} ${x(c.ratio)}×`).join(", ");
  const failed = (nb: boolean) =>
    checks
      .filter((c) => !c.ok)
      .map((c) => `${nb ? c.nameNb : c.name} (${x(c.ratio)}×)`)
      .join(", ");
  const [verdict, verdictNb] =
    lastError !== null
      ? [`Aborted at turn ${n}: ${lastError}`, `Avbrutt på tur ${n}: ${lastError}`]
      : m < MIN_SAMPLES
        ? [
            `Insufficient samples — only ${m}/${TOTAL_TURNS} turns completed`,
            `For få samples — bare ${m}/${TOTAL_TURNS} turer fullført`,
          ]
        : allOk
          ? [`Bounds CONFIRMED — ${list(false)} (≤1.5× threshold)`, `Bounds BEKREFTET — ${list(true)} (≤1.5× terskel)`]
          : [
              `Bounds NOT confirmed — failed: ${failed(false)} (need ≤1.5×)`,
              `Bounds IKKE bekreftet — feilet: ${failed(true)} (krever ≤1.5×)`,
            ];
  return { ok, verdict, verdictNb, output: "", metrics: [], chart: [] };
}
