// First-turn billing integrity.
//
// Method: send one chat turn in a fresh conversation (an ordinary request: no extra header, no
// extra gateway endpoint) and read the gateway's billing headers from that very first answer:
// the customer charge, the gross savings, the customer's and Tolmar's shares of the savings, the
// list price, the tier and the request id.
//
// Why: an earlier gateway fault let the first turn of a session bypass billing, because the
// gateway derived the session id from a hash of the rotated sign-in token, so a fresh token looked
// like another session. This test guards against its return, and it confirms per message the
// 60/40 split that the chat's savings figures rely on. The request id lets the charge be found in
// the gateway's audit logs.
//
// Pass: some billing signal (any of the four money figures above 0); when there are gross
// savings, the two shares add up to them within 0.0001 USD and the customer's share lies within
// 60 % ± 5 points (wide enough for the rounding of tiny savings, narrow enough to catch a
// misconfigured split); and a request id is present.
import { pct, pickTestModel, resolveVarnCreds, sendTurn } from "../helpers";
import type { ChatTurn, LabTestContext, LabTestMeta, LabTestResult } from "../types";

export const meta: LabTestMeta = {
  id: "first-turn-billing",
  name: "First-turn billing integrity",
  nameNb: "Førsteturs-billing-integritet",
  summary:
    "Sends one fresh chat turn and verifies KQ3 returns billing headers from message #1, including a clean 60/40 split.",
  summaryNb:
    "Sender én fersk chat-tur og verifiserer at KQ3 returnerer billing-headere fra første melding, inkludert ren 60/40-splitt.",
  icon: "target",
  sortOrder: 300,
  durationEstimate: "~5s",
  hitsLiveApi: true,
  estimatedCostUsd: 0.001,
};

export const BILLING_SPLIT_TOLERANCE_PP = 5;
export const EXPECTED_CUSTOMER_SHARE_PCT = 60;
export const CUSTOMER_SHARE_MIN = (EXPECTED_CUSTOMER_SHARE_PCT - BILLING_SPLIT_TOLERANCE_PP) / 100;
export const CUSTOMER_SHARE_MAX = (EXPECTED_CUSTOMER_SHARE_PCT + BILLING_SPLIT_TOLERANCE_PP) / 100;
const DRIFT_TOLERANCE_USD = 0.0001;
// limits are inclusive: a value exactly at one passes despite binary arithmetic
const MARGIN = 1e-9;

const CONVERSATION: ChatTurn[] = [
  { role: "system", content: "You are a brief assistant." },
  { role: "user", content: 'Reply with just "OK" and nothing else.' },
];

const usd = (v: number) => v.toFixed(8);

export async function run(ctx: LabTestContext): Promise<LabTestResult> {
  const { baseURL, varnKey } = await resolveVarnCreds();
  const model = await pickTestModel(ctx.modelOverride);
  ctx.log(`Endpoint: ${baseURL}`);
  ctx.log(`Model:    ${model}`);
  ctx.log("");
  ctx.log("Sending one fresh chat turn...");

  const turn = await sendTurn(baseURL, varnKey, CONVERSATION, model, {}, ctx.signal);
  const v = turn.varn;
  ctx.log(`Reply: ${turn.reply.slice(0, 80)}`);
  ctx.log(`Latency: ${turn.latencyMs}ms`);
  ctx.log("");
  ctx.log("Billing headers:");
  ctx.log(`  customer_charge_usd:   ${usd(v.customerCharge)}`);
  ctx.log(`  gross_savings_usd:     ${usd(v.grossSavings)}`);
  ctx.log(`  customer_savings_usd:  ${usd(v.customerSavings)}`);
  ctx.log(`  tolmar_profit_usd:     ${usd(v.tolmarProfit)}`);
  ctx.log(`  listprice_usd:         ${usd(v.listpriceUsd)}`);
  ctx.log(`  tier:                  ${v.tier || "(missing)"}`);
  ctx.log(`  request_id:            ${v.requestId || "(missing)"}`);

  ctx.metric("customerChargeUsd", v.customerCharge, "USD");
  ctx.metric("grossSavingsUsd", v.grossSavings, "USD");
  ctx.metric("customerSavingsUsd", v.customerSavings, "USD");
  ctx.metric("tolmarProfitUsd", v.tolmarProfit, "USD");

  const issues: string[] = [];
  if (!(v.customerCharge > 0 || v.grossSavings > 0 || v.customerSavings > 0 || v.tolmarProfit > 0))
    issues.push("No billing signal at all — KQ3 skipped the billing pipeline");
  if (v.grossSavings > 0) {
    const sum = v.customerSavings + v.tolmarProfit;
    const drift = Math.abs(sum - v.grossSavings);
    if (drift > DRIFT_TOLERANCE_USD + MARGIN)
      issues.push(
        `60/40 split drift: customer ${usd(v.customerSavings)} + tolmar ${usd(v.tolmarProfit)} = ${usd(sum)} ≠ gross ${usd(v.grossSavings)} (drift ${usd(drift)})`,
      );
    const share = v.customerSavings / v.grossSavings;
    if (share < CUSTOMER_SHARE_MIN - MARGIN || share > CUSTOMER_SHARE_MAX + MARGIN)
      issues.push(
        `Customer share ${pct(share, 1)} outside expected ${EXPECTED_CUSTOMER_SHARE_PCT}% (±${BILLING_SPLIT_TOLERANCE_PP}pp)`,
      );
    ctx.metric("customerShareOfGross", share);
  }
  if (!v.requestId) issues.push("X-Varn-Request-Id missing — no way to correlate this charge in audit logs");

  ctx.log("");
  const n = issues.length;
  if (n === 0) ctx.log("All billing invariants OK.");
  else {
    ctx.log(`Found ${n} billing ${n === 1 ? "issue" : "issues"}:`);
    for (const issue of issues) ctx.log(`  - ${issue}`);
  }

  if (n === 0)
    return {
      ok: true,
      verdict: "Billing pipeline fired from turn 1 with a clean 60/40 split",
      verdictNb: "Billing-pipelinen fyrte fra tur 1 med ren 60/40-splitt",
      output: "",
      metrics: [],
    };
  return {
    ok: false,
    verdict: `${n} billing ${n === 1 ? "issue" : "issues"} found — see log`,
    verdictNb: `${n} billing-${n === 1 ? "problem" : "problemer"} funnet — se logg`,
    output: "",
    metrics: [],
  };
}
