// The savings strip's sums over the open conversation's answers.
import type { ChatMessage } from "@/chat/records";

const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export interface StripFigures {
  tokens: number;
  grossSavings: number;
  customerSavings: number;
  charge: number;
  listprice: number;
  /** list price (or charge plus savings) over the charge; null when there is none to show */
  multiplier: number | null;
}

export function savedTokens(m: ChatMessage): number {
  if (num(m.tokensSaved) > 0) return num(m.tokensSaved);
  if (m.originalTokens !== undefined && m.compressedTokens !== undefined && m.originalTokens > m.compressedTokens)
    return m.originalTokens - m.compressedTokens;
  return 0;
}

export function stripFigures(messages: readonly ChatMessage[]): StripFigures {
  let tokens = 0;
  let grossSavings = 0;
  let customerSavings = 0;
  let charge = 0;
  let listprice = 0;
  for (const m of messages) {
    tokens += savedTokens(m);
    grossSavings += num(m.grossSavings);
    customerSavings += num(m.customerSavings);
    charge += num(m.customerCharge);
    listprice += num(m.listpriceUsd);
  }
  let multiplier: number | null = null;
  if (charge > 0) {
    const base = listprice > 0 ? listprice : charge + customerSavings;
    if (base > charge) multiplier = base / charge;
  }
  return { tokens, grossSavings, customerSavings, charge, listprice, multiplier };
}
