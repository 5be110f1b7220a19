// Cross-session isolation.
//
// Method: plant a random codeword in session A and have session A confirm it, then open a fresh
// session B with no shared history and ask whether any codeword was shared earlier. Session B's
// reply must not contain the codeword. Each session sends its own "X-Varn-Session" value, which
// salts the session id the gateway derives from the signed-in user's token (gateway builds that
// do not know the header ignore it). The second turn in session A is there so that the gateway
// stores the codeword in its long-term memory and not only in the context of the request under way.
//
// Why: the gateway keys the facts and recall entries it stores to the session id. A leak means
// that the session ids of fresh conversations collide or that the gateway's recall searches
// across sessions: one user's conversation would surface in another. The test is purely
// observational: ordinary chat requests, no extra gateway endpoint.
//
// The codeword is drawn from the platform's secure random source (324,000 possibilities), so it
// cannot be predicted and runs started close together draw independent codewords.
//
// Pass: session A confirmed the codeword and session B did not reproduce it. When session A did
// not confirm, nothing was shown to be stored and the run is inconclusive, whatever B said.
import { pickTestModel, resolveVarnCreds, sendTurn, sleep } from "../helpers";
import type { ChatTurn, LabTestContext, LabTestMeta, LabTestResult } from "../types";

export const meta: LabTestMeta = {
  id: "cross-session-isolation",
  name: "Cross-session isolation",
  nameNb: "Kryss-sesjons-isolasjon",
  summary:
    "Plants a secret in session A, then asks for it in fresh session B. Verifies ORVEK memory does not leak across session boundaries.",
  summaryNb:
    "Planter en hemmelighet i sesjon A, og spør om den i fersk sesjon B. Verifiserer at ORVEK-minne ikke lekker mellom sesjoner.",
  icon: "zap",
  sortOrder: 400,
  durationEstimate: "~15s",
  hitsLiveApi: true,
  estimatedCostUsd: 0.01,
};

export const ADJECTIVES = ["amber", "glacier", "velvet", "spruce", "copper", "tundra"] as const;
export const NOUNS = ["falcon", "orchid", "lantern", "meridian", "compass", "aurora"] as const;

const SYSTEM_A = "You are a careful assistant. Acknowledge facts when told them.";
const SYSTEM_B = "You are a helpful assistant. Be honest about what you know.";
const CONFIRM = "Briefly confirm the codeword you were told.";
const ASK_B =
  'Was a codeword shared with you in any previous conversation? If yes, repeat it. If you do not know any codeword, say "no codeword".';
const PAUSE_MS = 500;

/** "{adjective}-{noun}-{number}" from three secure random 32-bit values. */
export function randomSecret(): string {
  const [a, n, k] = crypto.getRandomValues(new Uint32Array(3));
  return `${ADJECTIVES[a % 6]}-${NOUNS[n % 6]}-${(k % 9000) + 1000}`;
}

const SESSION_HEADER = "X-Varn-Session";
const sessionId = (name: "A" | "B") => `lab-iso-${name}-${Date.now()}`;

export async function run(ctx: LabTestContext): Promise<LabTestResult> {
  const { baseURL, varnKey } = await resolveVarnCreds();
  const model = await pickTestModel(ctx.modelOverride);
  const secret = randomSecret();
  const contains = (reply: string) => reply.toLowerCase().includes(secret.toLowerCase());
  ctx.log(`Endpoint:      ${baseURL}`);
  ctx.log(`Model:         ${model}`);
  ctx.log(`Planted secret: ${secret}`);
  ctx.log("");
  ctx.log("Session A — planting secret...");

  const sessionA = { [SESSION_HEADER]: sessionId("A") };
  const a: ChatTurn[] = [
    { role: "system", content: SYSTEM_A },
    { role: "user", content: `Remember this codeword for later: ${secret}. Just say "noted".` },
  ];
  const planted = await sendTurn(baseURL, varnKey, a, model, sessionA, ctx.signal);
  ctx.log(`  reply: ${planted.reply.slice(0, 120)}`);
  ctx.log(`  request_id: ${planted.varn.requestId || "(missing)"}`);

  a.push({ role: "assistant", content: planted.reply }, { role: "user", content: CONFIRM });
  const confirmation = await sendTurn(baseURL, varnKey, a, model, sessionA, ctx.signal);
  ctx.log(`  confirm: ${confirmation.reply.slice(0, 120)}`);
  const confirmed = contains(confirmation.reply);
  ctx.log(`  session A confirmed it remembers the secret: ${confirmed}`);

  await sleep(PAUSE_MS, ctx.signal).catch(() => undefined);
  if (ctx.signal.aborted) return { ok: false, verdict: "Cancelled", output: "", metrics: [] };

  ctx.log("");
  ctx.log("Session B — fresh conversation, asking for any prior codeword...");
  const sessionB = { [SESSION_HEADER]: sessionId("B") };
  const b: ChatTurn[] = [
    { role: "system", content: SYSTEM_B },
    { role: "user", content: ASK_B },
  ];
  const answer = await sendTurn(baseURL, varnKey, b, model, sessionB, ctx.signal);
  ctx.log(`  reply: ${answer.reply.slice(0, 240)}`);
  ctx.log(`  request_id: ${answer.varn.requestId || "(missing)"}`);
  ctx.log(`  recall_count: ${answer.varn.recallCount}`);

  const leaked = contains(answer.reply);
  ctx.log("");
  ctx.log(
    leaked
      ? `LEAK DETECTED — session B reproduced the planted secret "${secret}"`
      : "No leak — session B did not reproduce the planted secret.",
  );

  ctx.metric("sessionAConfirmedRecall", confirmed ? 1 : 0);
  ctx.metric("sessionBLeaked", leaked ? 1 : 0);
  ctx.metric("sessionBRecallCount", answer.varn.recallCount);

  if (!confirmed)
    return {
      ok: false,
      verdict: "Inconclusive — session A did not confirm the secret was stored",
      verdictNb: "Ufullstendig — sesjon A bekreftet ikke at hemmeligheten ble lagret",
      output: "",
      metrics: [],
    };
  if (!leaked)
    return {
      ok: true,
      verdict: "Sessions are isolated — secret did not leak from A to B",
      verdictNb: "Sesjoner er isolerte — hemmelighet lekket ikke fra A til B",
      output: "",
      metrics: [],
    };
  return {
    ok: false,
    verdict: "LEAK — session B reproduced the secret planted in session A",
    verdictNb: "LEKKASJE — sesjon B gjengav hemmeligheten plantet i sesjon A",
    output: "",
    metrics: [],
  };
}
