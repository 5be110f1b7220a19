// The web API's purchase and usage side: checkout sessions and their payment page, refunds of
// the purchased balance, and a usage history of varied days for the dashboard and analytics.
import { HOSTS, answer, isObject, json, randomToken } from "./http.mjs";

const DAY_MS = 86_400_000;
const iso = (ms) => new Date(ms).toISOString();

/**
 * A usage history of `days` days ending today (UTC), each day different: periods (oldest first,
 * as a chart reads), one entry per day (newest first) and the summary the server sends.
 * Deterministic for a given `now`.
 */
export function usageHistoryOf({ days = 30, now = Date.now() } = {}) {
  const periods = [];
  const entries = [];
  for (let i = 0; i < days; i++) {
    const at = now - i * DAY_MS;
    const charge = Number((0.0004 + ((i * 37) % 11) * 0.00031).toFixed(6));
    const gross = Number((charge * (1.2 + (i % 4) * 0.3)).toFixed(6));
    const tokens = 1200 + ((i * 53) % 17) * 310;
    periods.unshift({
      date: iso(at).slice(0, 10),
      customer_charge_usd: charge,
      gross_savings_usd: gross,
      customer_savings_usd: Number((gross * 0.6).toFixed(6)),
      tolmar_profit_usd: Number((gross * 0.4).toFixed(6)),
      request_count: 2 + (i % 5),
      tokens_used: tokens,
    });
    entries.push({
      timestamp: iso(at - 3_600_000),
      provider: "openai",
      model: i % 2 ? "gpt-4o-mini" : "claude-3-5-haiku",
      tokens_input_sent: Math.round(tokens * 0.4),
      tokens_output: Math.round(tokens * 0.2),
      tokens_input_saved: Math.round(tokens * 0.5),
      customer_charge_usd: charge,
      gross_savings_usd: gross,
      customer_savings_usd: Number((gross * 0.6).toFixed(6)),
      tolmar_profit_usd: Number((gross * 0.4).toFixed(6)),
    });
  }
  const sum = (k) => Number(periods.reduce((s, p) => s + p[k], 0).toFixed(6));
  const spent = sum("customer_charge_usd");
  const savings = sum("gross_savings_usd");
  return {
    entries,
    periods,
    summary: {
      total_spent_usd: spent,
      total_savings_usd: savings,
      total_customer_savings_usd: sum("customer_savings_usd"),
      total_tolmar_profit_usd: sum("tolmar_profit_usd"),
      total_tokens_used: sum("tokens_used"),
      total_tokens_saved: entries.reduce((s, e) => s + e.tokens_input_saved, 0),
      total_requests: sum("request_count"),
      total_savings_pct: Math.round((savings / (savings + spent)) * 100),
    },
  };
}

/** The purchase routes, wired into the web API by webApi(). */
export function economyRoutes(world, { authorized, record, open, reads }) {
  // checkout: {status} scripts another answer; minUsd is the server's own minimum
  reads.checkout = { minUsd: 5, status: 200 };
  reads.refund = { status: 200 };
  world.checkouts = [];

  authorized("POST", "/api/checkout/create", (entry, account) => {
    const b = entry.json;
    if (reads.checkout.status !== 200) return json(reads.checkout.status, { error: "scripted" });
    if (!isObject(b) || typeof b.amount_usd !== "number" || !Number.isFinite(b.amount_usd))
      return answer(400, "amount_usd must be a number");
    if (b.amount_usd < reads.checkout.minUsd) return answer(400, `Minimum purchase is $${reads.checkout.minUsd}`);
    const id = "cs_" + randomToken(16);
    const url = `https://${HOSTS.web}/checkout/session/${id}`;
    world.checkouts.push({ sub: account.sub, id, amountUsd: b.amount_usd, url });
    record(entry, account, { checkout: b.amount_usd });
    return json(200, { url, session_id: id });
  });

  // the payment page the browser lands on; paying is outside the program
  open("GET", /^\/checkout\/session\/([\w-]+)$/, () =>
    answer(200, "<!doctype html><title>Checkout</title><p>Pay with card</p>", { "Content-Type": "text/html" }),
  );

  // refunds the purchased balance (the balance above the remaining bonus)
  authorized("POST", "/api/refund/request", (entry, account) => {
    if (reads.refund.status !== 200) return json(reads.refund.status, { error: "scripted" });
    const b = entry.json;
    if (!isObject(b)) return answer(400, "a JSON object is required");
    const c = account.credits;
    const refundable = Math.max(0, c.balance - (c.bonusRemainingUsd ?? 0));
    if (refundable <= 0) return json(409, { error: "nothing to refund" });
    const amount = typeof b.amount_usd === "number" ? Math.min(b.amount_usd, refundable) : refundable;
    c.balance = Number((c.balance - amount).toFixed(6));
    c.totalAvailableUsd = c.balance;
    const id = "re_" + randomToken(12);
    record(entry, account, { refund: amount });
    return json(200, { amount_usd: amount, refund_id: id });
  });
}
