// Recall accuracy.
//
// Method: in one conversation through the gateway, plant eight specific facts, send six unrelated
// filler questions to push them back out of the immediate window, then ask eight recall questions
// and score each answer by looking for expected words in it (any one of a fact's words or phrases,
// case ignored). Every request resends the whole conversation so far. Every turn is real traffic
// through the gateway and is billed: nothing is simulated.
//
// Why: it measures how well the gateway recalls facts from earlier in a conversation once they
// have left the immediate window, which is what its recall promises. The expected forms of the
// monthly spend name the planted figure whole: a shorter form such as a bare $34 would also match
// unrelated amounts.
//
// Pass: all eight questions answered and at least 75 % of them (6 of 8) answered with an expected
// word. A run cancelled during the questions shows its partial score, which never passes; one
// cancelled while planting or during the filler turns ends as "Cancelled".
import { pct, pickTestModel, resolveVarnCreds, sendTurn, sleep } from "../helpers";
import type { ChatTurn, LabTestContext, LabTestMeta, LabTestResult, TurnResult } from "../types";

export const meta: LabTestMeta = {
  id: "recall-accuracy",
  name: "Recall accuracy",
  nameNb: "Recall-nøyaktighet",
  summary:
    "Plants 8 facts, buries them under filler turns, asks recall questions. Scores how many ORVEK retrieves correctly. Sends real traffic — not a simulation.",
  summaryNb:
    "Planter 8 fakta, begraver dem under filler-turer, stiller recall-spørsmål. Scorer hvor mange ORVEK henter korrekt. Sender ekte trafikk — ingen simulering.",
  icon: "target",
  sortOrder: 500,
  durationEstimate: "~60s",
  hitsLiveApi: true,
  estimatedCostUsd: 0.04,
};

export interface PlantedFact {
  /** The statement sent while planting. */
  plant: string;
  /** Asked while recalling. */
  question: string;
  /** The answer counts as recalled when it contains any of these, case ignored. */
  expected: readonly string[];
}

export const SYSTEM =
  "You are a helpful assistant with excellent memory. Always answer using facts from earlier in this conversation when relevant. If you genuinely do not remember a fact, say so plainly.";

export const FACTS: readonly PlantedFact[] = [
  {
    plant: "My name is Eirik Solvik and I lead Radezo RI in Stavanger, Norway.",
    question: "What is my name and what city am I based in?",
    expected: ["eirik", "stavanger"],
  },
  {
    plant: "Our project codename is Meridian, started October 14 2025.",
    question: "What is the codename of the project I told you about, and when did it start?",
    expected: ["meridian"],
  },
  {
    plant: "The production database is PostgreSQL on port 5432, primary host pg-primary.meridian.internal.",
    question: "What database do we run in prod and on what port?",
    expected: ["postgres", "5432"],
  },
  {
    plant: "Total monthly cloud spend is $34,750 — compute $23,450, CDN $4,200, DR $7,100.",
    question: "What is our total monthly cloud spend?",
    expected: ["34,750", "34750", "$34,750"],
  },
  {
    plant: "The team lead for Project Meridian is Devika Ramanathan.",
    question: "Who leads Project Meridian?",
    expected: ["devika", "ramanathan"],
  },
  {
    plant: "SOC 2 audit is scheduled for January 15, 2027.",
    question: "When is our SOC 2 audit?",
    expected: ["january 15", "jan 15", "2027"],
  },
  {
    plant: "Our p99 latency target for bid lookups is 8 milliseconds.",
    question: "What is our p99 latency target?",
    expected: ["8", "eight"],
  },
  {
    plant: "Sprint velocity averages 47 story points per two-week sprint.",
    question: "What is our average sprint velocity?",
    expected: ["47"],
  },
];

export const FILLER: readonly string[] = [
  "Can you summarise the difference between a binary tree and a B-tree in one sentence?",
  "What does the acronym REST stand for?",
  "Give me a single-sentence definition of idempotency.",
  "Briefly: what is the CAP theorem?",
  "In one sentence, what is dependency injection?",
  "One-sentence definition of a race condition.",
];

export const PASS = 0.75;
const PAUSE_MS = 400;
// a limit is inclusive: an accuracy exactly at it passes despite binary arithmetic
const MARGIN = 1e-9;

/** True when the reply contains at least one expected entry, case ignored. */
export function recalled(reply: string, expected: readonly string[]): boolean {
  const r = reply.toLowerCase();
  return expected.some((e) => r.includes(e.toLowerCase()));
}

// one decimal, a decimal tie rounded up as percentages are
const oneDecimal = (v: number) => pct(v / 100, 1).slice(0, -1);

const CANCELLED: LabTestResult = { ok: false, verdict: "Cancelled", output: "", metrics: [], chart: [] };

export async function run(ctx: LabTestContext): Promise<LabTestResult> {
  const { baseURL, varnKey } = await resolveVarnCreds();
  const model = await pickTestModel(ctx.modelOverride);
  const facts = FACTS.length;
  ctx.log(`Endpoint: ${baseURL}`);
  ctx.log(`Model:    ${model}`);
  ctx.log(`Facts:    ${facts}, filler turns: ${FILLER.length}`);
  ctx.log("");

  const messages: ChatTurn[] = [{ role: "system", content: SYSTEM }];
  /** One turn: the user message, the request and the reply kept; null when a cancel cut it off. */
  const turn = async (content: string): Promise<TurnResult | null> => {
    messages.push({ role: "user", content });
    let answer;
    try {
      answer = await sendTurn(baseURL, varnKey, messages, model, {}, ctx.signal);
    } catch (e) {
      // a turn cut off by the user's cancel is no failed turn; any other failure ends the run
      if (ctx.signal.aborted) return null;
      throw e;
    }
    messages.push({ role: "assistant", content: answer.reply });
    return answer;
  };
  const pause = () => sleep(PAUSE_MS, ctx.signal).catch(() => undefined);

  ctx.log("--- Phase 1: planting facts ---");
  for (let n = 1; n <= facts && !ctx.signal.aborted; n++) {
    const t = await turn(`${FACTS[n - 1].plant} (Just acknowledge in one sentence.)`);
    if (!t) break;
    ctx.log(`  ${n}/${facts} planted (${t.latencyMs}ms)`);
    await pause();
  }
  if (ctx.signal.aborted) return CANCELLED;

  ctx.log("");
  ctx.log("--- Phase 2: filler turns ---");
  for (let n = 1; n <= FILLER.length && !ctx.signal.aborted; n++) {
    const t = await turn(FILLER[n - 1]);
    if (!t) break;
    ctx.log(`  ${n}/${FILLER.length} filler (${t.latencyMs}ms, recall=${t.varn.recallCount})`);
    await pause();
  }
  if (ctx.signal.aborted) return CANCELLED;

  ctx.log("");
  ctx.log("--- Phase 3: recall ---");
  let correct = 0;
  let recallHits = 0;
  let answered = 0;
  // a cancel here ends the questions early: the score is made of the questions answered
  for (let n = 1; n <= facts && !ctx.signal.aborted; n++) {
    const fact = FACTS[n - 1];
    const t = await turn(fact.question);
    if (!t) break;
    answered++;
    const matched = recalled(t.reply, fact.expected);
    if (matched) correct++;
    recallHits += t.varn.recallCount;
    ctx.log(
      `  ${matched ? "✓" : "✗"} Q${n}: "${fact.question.slice(0, 50)}..." → expected one of [${fact.expected.join("|")}]`,
    );
    ctx.log(`         reply: ${t.reply.slice(0, 140)}`);
    ctx.log(`         recall_count=${t.varn.recallCount}, latency=${t.latencyMs}ms`);
    ctx.chartPoint("recall", n, matched ? 1 : 0);
    await pause();
  }

  const denominator = answered || facts;
  const accuracy = correct / denominator;
  const averageRecall = recallHits / denominator;
  const shown = pct(accuracy, 1);
  ctx.log("");
  ctx.log(`Recalled correctly: ${correct}/${facts} (${shown})`);
  ctx.log(`Average X-Varn-Recall-Count during recall phase: ${oneDecimal(averageRecall)}`);

  ctx.metric("factsPlanted", facts);
  ctx.metric("factsRecalled", correct);
  ctx.metric("accuracy", accuracy);
  ctx.metric("avgRecallCountDuringQuestions", averageRecall);

  // a run cut short by a cancel never passes, however well its few answers matched
  const ok = answered === facts && accuracy >= PASS - MARGIN;
  const threshold = (PASS * 100).toFixed(0);
  return ok
    ? {
        ok,
        verdict: `OK — ${correct}/${facts} facts recalled (${shown})`,
        verdictNb: `OK — ${correct}/${facts} fakta gjenkalt (${shown})`,
        output: "",
        metrics: [],
        chart: [],
      }
    : {
        ok,
        verdict: `Below threshold — ${correct}/${facts} facts recalled (need ≥${threshold}%)`,
        verdictNb: `Under terskel — ${correct}/${facts} fakta gjenkalt (krever ≥${threshold}%)`,
        output: "",
        metrics: [],
        chart: [],
      };
}
