// The savings figures of a set of messages, as sums that a message can be added to or taken out
// of without going over the others again.
import type { ChatMessage } from "./chatStore";

export interface Sums {
  tokens: number;
  grossSavings: number;
  customerSavings: number;
  charge: number;
  listprice: number;
}

const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);

/** The tokens an answer saved: its own count, else what compression took off its prompt. */
export function savedTokens(m: ChatMessage): number {
  if (num(m.tokensSaved) > 0) return num(m.tokensSaved);
  if (m.originalTokens !== undefined && m.compressedTokens !== undefined && m.originalTokens > m.compressedTokens)
    return m.originalTokens - m.compressedTokens;
  return 0;
}

// what is left of amounts taken out again is rounding, not money: it must not count as above 0
const tidy = (v: number) => (Math.abs(v) < 1e-12 ? 0 : v);

/** The sums with one message's figures added (sign 1) or taken out (sign -1). */
export function addFigures(s: Sums, m: ChatMessage, sign: 1 | -1): Sums {
  return {
    tokens: s.tokens + sign * savedTokens(m),
    grossSavings: tidy(s.grossSavings + sign * num(m.grossSavings)),
    customerSavings: tidy(s.customerSavings + sign * num(m.customerSavings)),
    charge: tidy(s.charge + sign * num(m.customerCharge)),
    listprice: tidy(s.listprice + sign * num(m.listpriceUsd)),
  };
}

export const NO_SUMS: Sums = { tokens: 0, grossSavings: 0, customerSavings: 0, charge: 0, listprice: 0 };

export function sumFigures(messages: readonly ChatMessage[]): Sums {
  let s = NO_SUMS;
  for (const m of messages) s = addFigures(s, m, 1);
  return s;
}
