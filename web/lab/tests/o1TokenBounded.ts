// O(1) token-bounded proof.
//
// Method: run a thirty-turn conversation through the gateway, resending the whole history every
// turn. Each of the first twenty turns adds new facts (server address, port, budget, date, team
// member); the last ten ask about earlier turns. A client that sent the plain history would see its
// prompt grow about fourfold between the early and the late turns, and the gateway's "original
// tokens" figure shows that growth. Its "compressed tokens" figure, what it really sends on to the
// model, must level off instead.
//
// Why: it proves that the prompt the gateway forwards stays bounded however long the
// conversation runs, so a long session costs per turn about what a short one does.
//
// Pass: at least 25 turns answered, and the average compressed tokens of turns 25–30 more than 0
// and at most 1.5 times that of turns 5–10. A plateau of at most 1.5 times over a fourfold growth
// in turn count counts as bounded; a client sending its plain history lands at about 3 to 4 times.
// A failed turn ends the loop; the turns answered before it are still judged.
import build from "../../../native/config/build.json";
import { pad, pct, pickTestModel, resolveVarnCreds, sleep, tryTurn } from "../helpers";
import type { ChatTurn, LabTestContext, LabTestMeta, LabTestResult } from "../types";

export const meta: LabTestMeta = {
  id: "o1-token-bounded",
  name: "O(1) token-bounded proof",
  nameNb: "O(1) token-bevis",
  summary:
    "Runs a 30-turn conversation with linearly-growing facts. Proves ORVEK compressed-token output stays bounded while the raw history grows linearly.",
  summaryNb:
    "Kjører en 30-turs samtale med lineært voksende fakta. Beviser at ORVEKs komprimerte tokens forblir bounded mens rå historikk vokser lineært.",
  icon: "flask-conical",
  sortOrder: 200,
  durationEstimate: "~90s",
  hitsLiveApi: true,
  // thirty turns at the budget tier with a growing context
  estimatedCostUsd: 0.05,
};

export const TEAM = ["Alice", "Bob", "Charlie", "Diana", "Eve"] as const;
export const ROLES = ["backend", "frontend", "infra", "QA", "design"] as const;
export const TOTAL_TURNS = 30;
/** Turns 5 to 10, both included. */
export const EARLY_WINDOW = { from: 5, to: 10 } as const;
/** The late window is turns 25 to 30: it begins above the early window's last turn. */
export const LATE_WINDOW_FROM = TOTAL_TURNS - 5;
export const PASS_THRESHOLD = 1.5;

export const SYSTEM = "You are a senior consultant helping plan a software project. Be concise.";
const PAUSE_MS = 1_200;
// a limit is inclusive: a growth exactly at it passes despite binary arithmetic
const MARGIN = 1e-9;

const twoDigits = (n: number) => String(n).padStart(2, "0");

/** The user message of turn t: twenty turns of new facts, then ten questions about turns 6 to 15. */
export function userMessage(t: number): string {
  if (t > 20) return `What do you remember about turn ${t - 15}? Report the budget, server address, and team member.`;
  const month = twoDigits(((t - 1) % 12) + 1);
  return (
    `Turn ${t}: Server ${t}.${2 * t}.${3 * t}.${4 * t}:${3000 + t}, budget $${10000 * t}, ` +
    `team member ${TEAM[t % 5]} is responsible for ${ROLES[t % 5]}. ` +
    `Sprint velocity: ${30 + t} points. Deadline: 2026-${month}-15.`
  );
}

interface Sample {
  turn: number;
  original: number;
  compressed: number;
  ratio: number;
}

const mean = (xs: readonly number[]) => (xs.length ? xs.reduce((a, b) => a + b, 0) / xs.length : 0);
const growth = (late: number, early: number) => (early === 0 ? 0 : late / early);

export async function run(ctx: LabTestContext): Promise<LabTestResult> {
  const { baseURL, varnKey } = await resolveVarnCreds();
  const model = await pickTestModel(ctx.modelOverride);
  // a fixed text: it names the gateway's default host, not the configured endpoint
  ctx.log(`=== O(1) Proof via ${build.gatewayApiHost} ===`);
  ctx.log(`Model:  ${model}`);
  ctx.log(`Turns:  ${TOTAL_TURNS}`);
  ctx.log("");
  ctx.log("Turn | Original | Compressed | Saved   | Ratio  | Recalls");
  ctx.log("-----|----------|------------|---------|--------|--------");

  const messages: ChatTurn[] = [{ role: "system", content: SYSTEM }];
  const samples: Sample[] = [];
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
    samples.push({ turn: t, original: v.originalTokens, compressed: v.compressedTokens, ratio: v.compressionRatio });
    ctx.log(
      [
        pad(t, 4, true),
        pad(v.originalTokens, 8, true),
        pad(v.compressedTokens, 10, true),
        pad(v.tokensSaved, 7, true),
        pad(pct(v.compressionRatio, 1), 6, true),
        pad(v.recallCount, 7, true),
      ].join(" | "),
    );
    ctx.chartPoint("original", t, v.originalTokens);
    ctx.chartPoint("compressed", t, v.compressedTokens);
    messages.push({ role: "assistant", content: turn.reply });
    await sleep(PAUSE_MS, ctx.signal).catch(() => undefined);
  }

  const early = samples.filter((s) => s.turn >= EARLY_WINDOW.from && s.turn <= EARLY_WINDOW.to);
  const late = samples.filter((s) => s.turn >= LATE_WINDOW_FROM);
  const earlyOriginal = mean(early.map((s) => s.original));
  const lateOriginal = mean(late.map((s) => s.original));
  const earlyCompressed = mean(early.map((s) => s.compressed));
  const lateCompressed = mean(late.map((s) => s.compressed));

  ctx.log("");
  ctx.log("=== O(1) ANALYSIS ===");
  ctx.log(`Early (turns 5–10) avg original:    ${Math.round(earlyOriginal)} tokens`);
  ctx.log(`Late  (turns 25–30) avg original:  ${Math.round(lateOriginal)} tokens`);
  ctx.log(`Early (turns 5–10) avg compressed:  ${Math.round(earlyCompressed)} tokens`);
  ctx.log(`Late  (turns 25–30) avg compressed: ${Math.round(lateCompressed)} tokens`);

  const originalGrowth = growth(lateOriginal, earlyOriginal);
  const compressedGrowth = growth(lateCompressed, earlyCompressed);
  const o = originalGrowth.toFixed(2);
  const g = compressedGrowth.toFixed(2);
  ctx.log(`Original growth ratio:  ${o}× (history accumulates linearly — expected)`);
  ctx.log(`Compressed growth ratio: ${g}× (must stay bounded to prove O(1))`);

  ctx.metric("totalTurns", samples.length);
  ctx.metric("earlyAvgCompressedTokens", earlyCompressed);
  ctx.metric("lateAvgCompressedTokens", lateCompressed);
  ctx.metric("compressedGrowthFactor", compressedGrowth);
  ctx.metric("originalGrowthFactor", originalGrowth);

  // ok follows its own rule: a turn failing after 25 good ones can pass beside the "aborted" verdict
  const ok = samples.length >= 25 && compressedGrowth > 0 && compressedGrowth <= PASS_THRESHOLD + MARGIN;
  const n = samples.length + 1;
  const [verdict, verdictNb] =
    lastError !== null
      ? [`Run aborted at turn ${n}: ${lastError}`, `Avbrutt på tur ${n}: ${lastError}`]
      : !ok
        ? [
            `O(1) NOT confirmed — compressed tokens grew ${g}× (need ≤1.5×)`,
            `O(1) IKKE bekreftet — komprimerte tokens vokste ${g}× (krever ≤1.5×)`,
          ]
        : [
            `O(1) CONFIRMED — compressed tokens stayed within ${g}× while raw history grew ${o}×`,
            `O(1) BEKREFTET — komprimerte tokens holdt seg innen ${g}× mens rå historikk vokste ${o}×`,
          ];
  return { ok, verdict, verdictNb, output: "", metrics: [], chart: [] };
}
