// The savings strip's figures over the open conversation's answers.
import type { ChatMessage } from "@/chat/records";
import { sumFigures, type Sums } from "@/store/chatStore";

export interface StripFigures extends Sums {
  /** list price (or charge plus savings) over the charge; null when there is none to show */
  multiplier: number | null;
}

/** The strip's figures from the sums of the conversation's messages. */
export function figuresFromSums(s: Sums): StripFigures {
  let multiplier: number | null = null;
  if (s.charge > 0) {
    const base = s.listprice > 0 ? s.listprice : s.charge + s.customerSavings;
    if (base > s.charge) multiplier = base / s.charge;
  }
  return { ...s, multiplier };
}

export function stripFigures(messages: readonly ChatMessage[]): StripFigures {
  return figuresFromSums(sumFigures(messages));
}
