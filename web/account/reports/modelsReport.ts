// The model distribution report: the user's answers per model from the local database, each
// model's provider from the local model list, and the PDF.
import type { DbStatements } from "@/lib/db";
import {
  beginReportPdf,
  drawListTable,
  drawSectionHeading,
  drawText,
  finishReportPdf,
  PDF_MARGIN,
  wrapText,
  type ReportFrameLabels,
} from "./pdfFrame";
import { formatInteger, formatPct } from "./reportText";

export interface ModelUsageRow {
  model: string;
  provider: string;
  requestCount: number;
  tokensUsed: number;
  spentUsd: number;
  savingsUsd: number;
  sharePct: number;
}

/**
 * The provider of the model row whose id is the name; else of the longest id the name begins
 * with (the earlier row on equal lengths); else "—".
 */
export function lookupModelProvider(model: string, models: readonly { id: string; provider: string }[]): string {
  let best: { id: string; provider: string } | undefined;
  for (const m of models) {
    if (m.id === model) return m.provider;
    if (m.id && model.startsWith(m.id) && (!best || m.id.length > best.id.length)) best = m;
  }
  return best ? best.provider : "—";
}

const num = (v: unknown): number => {
  const n = typeof v === "number" ? v : Number(v);
  return Number.isFinite(n) ? n : 0;
};

const PER_MODEL = `SELECT model_used AS model, COUNT(*) AS n,
    COALESCE(SUM(compressed_tokens), 0) AS tokens,
    COALESCE(SUM(customer_charge), 0) AS spent,
    COALESCE(SUM(customer_savings), 0) AS savings
  FROM messages
  WHERE user_id = $1 AND role = 'assistant' AND model_used IS NOT NULL AND model_used <> ''
  GROUP BY model_used
  ORDER BY n DESC`;

/** The signed-in user's answers per model, most used first; no user id, no rows and no query of messages. */
export async function loadModelUsage(db: DbStatements): Promise<ModelUsageRow[]> {
  const ids = await db.select<{ value: string | null }>("SELECT value FROM settings WHERE key = 'USER_ID'");
  const userId = ids[0]?.value ?? "";
  if (!userId) return [];
  const groups = await db.select<{ model: string; n: number; tokens: number; spent: number; savings: number }>(
    PER_MODEL,
    [userId],
  );
  const models = await db.select<{ id: string; provider: string }>("SELECT id, provider FROM models");
  const total = groups.reduce((sum, g) => sum + num(g.n), 0);
  return groups.map((g) => ({
    model: String(g.model),
    provider: lookupModelProvider(String(g.model), models),
    requestCount: num(g.n),
    tokensUsed: num(g.tokens),
    spentUsd: num(g.spent),
    savingsUsd: num(g.savings),
    sharePct: total > 0 ? (num(g.n) / total) * 100 : 0,
  }));
}

export interface ModelsPdfLabels extends ReportFrameLabels {
  intro: string;
  modelHeader: string;
  providerHeader: string;
  requestCountHeader: string;
  tokensHeader: string;
  costHeader: string;
  savingsHeader: string;
  sharePctHeader: string;
}

export function buildModelsReportPdf(input: {
  userName: string;
  userEmail: string;
  labels: ModelsPdfLabels;
  rows: readonly ModelUsageRow[];
  formatCurrency(usd: number): string;
  numberLocale: string;
}): Uint8Array {
  const { labels, formatCurrency: money, numberLocale: loc } = input;
  const { doc, cursorY, pageWidth } = beginReportPdf(input);
  // the intro in the muted colour the frame left set
  doc.setFont("helvetica", "normal");
  doc.setFontSize(9);
  const intro = wrapText(doc, labels.intro, pageWidth - 2 * PDF_MARGIN);
  drawText(doc, intro, PDF_MARGIN, cursorY);
  let y = cursorY + intro.length * 12 + 18;
  y = drawSectionHeading(doc, labels.modelHeader, y);
  drawListTable(doc, {
    startY: y,
    fontSize: 9,
    cellPadding: 6,
    head: [
      labels.modelHeader,
      labels.providerHeader,
      labels.requestCountHeader,
      labels.tokensHeader,
      labels.costHeader,
      labels.savingsHeader,
      labels.sharePctHeader,
    ],
    rows: input.rows.map((r) => [
      r.model,
      r.provider,
      formatInteger(r.requestCount, loc),
      formatInteger(r.tokensUsed, loc),
      money(r.spentUsd),
      money(r.savingsUsd),
      formatPct(r.sharePct, loc),
    ]),
    columnStyles: {
      0: { cellWidth: 130 },
      1: { cellWidth: 80 },
      2: { halign: "right" },
      3: { halign: "right" },
      4: { halign: "right" },
      5: { halign: "right" },
      6: { halign: "right" },
    },
  });
  return finishReportPdf(doc, labels);
}
