// The analytics screen's derivations: the period window, the figures with their local fallbacks,
// the compression and top-conversation series, the scaling proof and the welcome blocker.
import type { ChatMessage, Conversation } from "@/chat";
import type { BillingHistory } from "@/lib/analyticsService";
import type { MemoryPoint } from "@/store/chatStore";

export type PeriodKey = "7d" | "30d" | "all";

const DAY_MS = 86_400_000;
export const PERIOD_DAYS: Record<PeriodKey, number> = { "7d": 7, "30d": 30, all: 365 };

/** The period's UTC calendar dates. */
export function periodWindow(period: PeriodKey, now = new Date()): { from: string; to: string } {
  return {
    from: new Date(now.getTime() - PERIOD_DAYS[period] * DAY_MS).toISOString().slice(0, 10),
    to: now.toISOString().slice(0, 10),
  };
}

export function periodMessages(messages: readonly ChatMessage[], period: PeriodKey, now = Date.now()): ChatMessage[] {
  if (period === "all") return [...messages];
  const since = now - PERIOD_DAYS[period] * DAY_MS;
  return messages.filter((m) => Date.parse(m.ts) >= since);
}

export interface AnalyticsFigures {
  tokensSaved: number;
  grossSavings: number;
  spent: number;
  customerSavings: number;
  makerShare: number;
  avgRecall: string;
}

const sum = (list: readonly ChatMessage[], f: (m: ChatMessage) => number | undefined) =>
  list.reduce((s, m) => s + (f(m) ?? 0), 0);

export function analyticsFigures(history: BillingHistory | null, local: readonly ChatMessage[]): AnalyticsFigures {
  const s = history?.summary;
  const localSaved = sum(local, (m) => m.tokensSaved);
  let gross: number;
  if (s) gross = s.totalSavingsUsd;
  else {
    gross = sum(local, (m) => m.grossSavings);
    if (!(gross > 0))
      gross = local.reduce(
        (n, m) =>
          m.costWithoutVarn !== undefined && m.costWithVarn !== undefined ? n + m.costWithoutVarn - m.costWithVarn : n,
        0,
      );
  }
  const answers = local.filter((m) => m.role === "assistant");
  return {
    tokensSaved: s && s.totalTokensSaved > 0 ? s.totalTokensSaved : localSaved,
    grossSavings: gross,
    spent: s ? s.totalSpentUsd : sum(local, (m) => m.customerCharge),
    customerSavings:
      s && s.totalCustomerSavingsUsd > 0 ? s.totalCustomerSavingsUsd : sum(local, (m) => m.customerSavings),
    makerShare: s && s.totalTolmarProfitUsd > 0 ? s.totalTolmarProfitUsd : sum(local, (m) => m.tolmarProfit),
    avgRecall: answers.length === 0 ? "0.0" : (sum(answers, (m) => m.recallCount) / answers.length).toFixed(1),
  };
}

/** A stored ratio as a whole percentage: fractions are scaled, the result held to 0..99. */
export const ratioPercent = (r: number): number => Math.min(99, Math.max(0, Math.round(r > 1 ? r : r * 100)));

export function compressionPoints(
  local: readonly ChatMessage[],
  period: PeriodKey,
  memoryPoints: readonly MemoryPoint[],
): { turn: number; ratio: number }[] {
  const fromMessages = local
    .filter((m) => m.role === "assistant" && (m.compressionRatio ?? 0) > 0)
    .sort((a, b) => Date.parse(a.ts) - Date.parse(b.ts))
    .map((m, i) => ({ turn: i + 1, ratio: ratioPercent(m.compressionRatio ?? 0) }));
  if (fromMessages.length > 0 || period !== "all" || memoryPoints.length === 0) return fromMessages;
  return [...memoryPoints]
    .sort((a, b) => a.turn - b.turn)
    .map((p, i) => ({ turn: i + 1, ratio: ratioPercent(p.compressionRatio ?? 0) }));
}

export function topConversations(
  conversations: readonly Conversation[],
  local: readonly ChatMessage[],
): { name: string; fullTitle: string; messages: number }[] {
  const counts = new Map<string, number>();
  for (const m of local) counts.set(m.convId, (counts.get(m.convId) ?? 0) + 1);
  return conversations
    .map((c) => ({
      name: c.title.length <= 18 ? c.title : c.title.slice(0, 16) + "…",
      fullTitle: c.title,
      messages: counts.get(c.id) ?? 0,
    }))
    .sort((a, b) => b.messages - a.messages) // a stable sort: ties keep the store's order
    .slice(0, 5);
}

export interface ScalingResult {
  chartData: { turn: number; yours: number; without: number }[];
  plateauTurn: number | null;
  savingsPercent: number;
  hasData: boolean;
}

/** The context size per answer against a context that grows by the first answer's size each turn. */
export function scalingProof(points: readonly MemoryPoint[]): ScalingResult {
  if (points.length === 0) return { chartData: [], plateauTurn: null, savingsPercent: 0, hasData: false };
  const sorted = [...points].sort((a, b) => a.turn - b.turn);
  const baseline = sorted[0].memory || 1;
  let plateauTurn: number | null = null;
  for (let k = 3; k < sorted.length; k++) {
    const w = [sorted[k - 2].memory, sorted[k - 1].memory, sorted[k].memory];
    const mean = (w[0] + w[1] + w[2]) / 3;
    if (mean === 0) continue;
    if (Math.max(...w.map((m) => Math.abs(m - mean) / mean)) < 0.1) {
      plateauTurn = k + 1;
      break;
    }
  }
  const chartData = sorted.map((p, i) => ({ turn: i + 1, yours: p.memory, without: Math.round(baseline * (i + 1)) }));
  const last = chartData[chartData.length - 1];
  const savingsPercent = last.without > 0 ? Math.max(0, Math.round(100 - (last.yours / last.without) * 100)) : 0;
  return { chartData, plateauTurn, savingsPercent, hasData: true };
}

export type WelcomeBlocker = "noVarnConnection" | "noProviderKey" | "zeroBalance" | null;

export function welcomeBlocker(
  apiMode: string,
  connected: boolean,
  balance: number,
  providerKeys: readonly { active: boolean }[],
): WelcomeBlocker {
  if (apiMode === "varn-credits") {
    if (!connected) return "noVarnConnection";
    return balance <= 0 ? "zeroBalance" : null;
  }
  return providerKeys.some((k) => k.active) ? null : "noProviderKey";
}
