// The ORVEK savings report's figures, computed from the signed-in user's stored messages: one
// aggregate over the answers, and the recall keywords of all the user's messages.
import { forCurrentUser } from "@/lib/db";
import { keywordsOf } from "../logs/logData";

export interface KeywordCount {
  keyword: string;
  count: number;
}

export interface OrvekReportData {
  /** Ratios as fractions (0.35 for 35 %). */
  compressionAvg: number;
  compressionBest: number;
  tokensSavedTotal: number;
  tokensSavedYou: number;
  tokensSavedTolmar: number;
  recallTotal: number;
  /** Answers with at least one recalled memory. */
  recallTurns: number;
  topKeywords: KeywordCount[];
  roiBaselineUsd: number;
  roiWithVarnUsd: number;
}

export interface OrvekReportFigures extends OrvekReportData {
  recallAvgPerTurn: number;
  roiSavedUsd: number;
}

export const ZERO_ORVEK: OrvekReportData = {
  compressionAvg: 0,
  compressionBest: 0,
  tokensSavedTotal: 0,
  tokensSavedYou: 0,
  tokensSavedTolmar: 0,
  recallTotal: 0,
  recallTurns: 0,
  topKeywords: [],
  roiBaselineUsd: 0,
  roiWithVarnUsd: 0,
};

export function withDerived(d: OrvekReportData): OrvekReportFigures {
  return {
    ...d,
    recallAvgPerTurn: d.recallTurns > 0 ? d.recallTotal / d.recallTurns : 0,
    roiSavedUsd: Math.max(0, d.roiBaselineUsd - d.roiWithVarnUsd),
  };
}

// The gateway reports a ratio either as a fraction or as a percentage: above 1 it is the latter.
// A ratio of 0 (or none) is an answer without compression and does not lower the average.
const AGGREGATE = `
  SELECT AVG(CASE WHEN r <> 0 THEN r END) AS comp_avg,
         MAX(CASE WHEN r <> 0 THEN r END) AS comp_best,
         SUM(tokens_saved) AS tokens_total,
         SUM(tokens_saved_customer) AS tokens_you,
         SUM(tokens_saved_tolmar) AS tokens_tolmar,
         SUM(recall_count) AS recall_total,
         SUM(CASE WHEN recall_count > 0 THEN 1 ELSE 0 END) AS recall_turns,
         SUM(COALESCE(listprice_usd, cost_without_varn)) AS roi_baseline,
         SUM(customer_charge) AS roi_with_varn
  FROM (SELECT CASE WHEN compression_ratio > 1 THEN compression_ratio / 100.0 ELSE compression_ratio END AS r,
               tokens_saved, tokens_saved_customer, tokens_saved_tolmar, recall_count,
               listprice_usd, cost_without_varn, customer_charge
        FROM messages WHERE user_id = $1 AND role = 'assistant')`;

const KEYWORDS = `SELECT recall_keywords FROM messages
  WHERE user_id = $1 AND recall_keywords IS NOT NULL AND recall_keywords <> '' ORDER BY rowid`;

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

/** The ten most frequent keywords, most frequent first; equal counts in the order first met. */
export function topKeywords(stored: readonly unknown[], limit = 10): KeywordCount[] {
  const counts = new Map<string, number>();
  for (const value of stored) for (const k of keywordsOf(value)) counts.set(k, (counts.get(k) ?? 0) + 1);
  return [...counts]
    .map(([keyword, count]) => ({ keyword, count }))
    .sort((a, b) => b.count - a.count) // stable: ties keep the first-met order
    .slice(0, limit);
}

/** The report's figures; the zero record without a signed-in user. Database failures are thrown. */
export function loadOrvekReport(): Promise<OrvekReportData> {
  return forCurrentUser(ZERO_ORVEK, async (db, userId) => {
    const [row] = await db.select(AGGREGATE, [userId]);
    const keywords = await db.select<{ recall_keywords: unknown }>(KEYWORDS, [userId]);
    return {
      compressionAvg: num(row?.comp_avg),
      compressionBest: num(row?.comp_best),
      tokensSavedTotal: num(row?.tokens_total),
      tokensSavedYou: num(row?.tokens_you),
      tokensSavedTolmar: num(row?.tokens_tolmar),
      recallTotal: num(row?.recall_total),
      recallTurns: num(row?.recall_turns),
      topKeywords: topKeywords(keywords.map((k) => k.recall_keywords)),
      roiBaselineUsd: num(row?.roi_baseline),
      roiWithVarnUsd: num(row?.roi_with_varn),
    };
  });
}

/** A ratio for the PDF: "—" unless above 0; a value above 1 is a percentage already. */
export function formatRatioPct(value: number): string {
  if (!Number.isFinite(value) || value <= 0) return "—";
  return Math.round(value > 1 ? value : value * 100) + "%";
}

/** A ratio on screen: a whole percentage held between 0 and 99, "—" for 0. */
export function screenRatioPct(value: number): string {
  if (!Number.isFinite(value) || value === 0) return "—";
  return Math.min(99, Math.max(0, Math.round(value * 100))) + "%";
}
