// The usage report's figures and its PDF: the period's totals and averages, and the last 30
// days day by day.
import type { DailyUsage, UsageTotal } from "@/lib/analyticsService";
import type { DashboardSnapshot } from "@/lib/dashboardService";
import type { ReportPeriod } from "./klimaReport";
import {
  beginReportPdf,
  drawKeyValueTable,
  drawListTable,
  drawSectionHeading,
  drawText,
  finishReportPdf,
  PDF_MARGIN,
  PDF_MUTED,
  setColour,
  wrapText,
  type ReportFrameLabels,
} from "./pdfFrame";
import { formatInteger, formatPct } from "./reportText";

export interface UsageSummary {
  totalRequests: number;
  totalTokens: number;
  totalSpentUsd: number;
  totalSavingsUsd: number;
  savingsPct: number;
  avgCostPerRequest: number;
  avgTokensPerRequest: number;
}

export interface UsageDayRow {
  date: string;
  requestCount: number;
  tokensUsed: number;
  spentUsd: number;
  savingsUsd: number;
}

const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);

/** The summary of the period's figures; without requests both averages are 0. */
export function usageSummary(f: Partial<UsageTotal> | null | undefined): UsageSummary {
  const requests = num(f?.requestCount);
  const tokens = num(f?.tokensUsed);
  const charge = num(f?.customerChargeUsd);
  return {
    totalRequests: requests,
    totalTokens: tokens,
    totalSpentUsd: charge,
    totalSavingsUsd: num(f?.customerSavingsUsd),
    savingsPct: num(f?.savingsPct),
    avgCostPerRequest: requests > 0 ? charge / requests : 0,
    avgTokensPerRequest: requests > 0 ? tokens / requests : 0,
  };
}

/** "month" takes this month's figures; "year" and "total" both the last 365 days'. */
export function periodFigures(snapshot: DashboardSnapshot | null, period: ReportPeriod): UsageTotal | null {
  if (!snapshot) return null;
  return period === "month" ? snapshot.billing.month : snapshot.billing.total;
}

/** One row per day the web API gave, whatever the period. */
export function usageDayRows(days: readonly Partial<DailyUsage>[] | null | undefined): UsageDayRow[] {
  return (days ?? []).map((d) => ({
    date: String(d.date ?? ""),
    requestCount: num(d.requestCount),
    tokensUsed: num(d.tokensUsed),
    spentUsd: num(d.customerChargeUsd),
    savingsUsd: num(d.customerSavingsUsd),
  }));
}

export interface TotalPdfLabels extends ReportFrameLabels {
  summary: string;
  breakdown: string;
  totalRequests: string;
  totalTokens: string;
  totalSpent: string;
  totalSavings: string;
  savingsPct: string;
  avgCostPerRequest: string;
  avgTokensPerRequest: string;
  date: string;
  requestCount: string;
  tokensUsed: string;
  spent: string;
  savings: string;
}

export function buildTotalReportPdf(input: {
  userName: string;
  userEmail: string;
  labels: TotalPdfLabels;
  summary: UsageSummary;
  rows: readonly UsageDayRow[];
  formatCurrency(usd: number): string;
  numberLocale: string;
}): Uint8Array {
  const { labels, summary: s, formatCurrency: money, numberLocale: loc } = input;
  const { doc, cursorY, pageWidth } = beginReportPdf(input);
  let y = drawSectionHeading(doc, labels.summary, cursorY);
  y = drawKeyValueTable(doc, {
    startY: y,
    keyWidth: 280,
    rows: [
      [labels.totalRequests, formatInteger(s.totalRequests, loc)],
      [labels.totalTokens, formatInteger(s.totalTokens, loc)],
      [labels.totalSpent, money(s.totalSpentUsd)],
      [labels.totalSavings, money(s.totalSavingsUsd)],
      [labels.savingsPct, formatPct(s.savingsPct, loc)],
      [labels.avgCostPerRequest, money(s.avgCostPerRequest)],
      [labels.avgTokensPerRequest, String(Math.round(s.avgTokensPerRequest))],
    ],
  });
  y += 24;
  if (input.rows.length > 0) {
    y = drawSectionHeading(doc, labels.breakdown, y);
    drawListTable(doc, {
      startY: y,
      fontSize: 9,
      cellPadding: 6,
      head: [labels.date, labels.requestCount, labels.tokensUsed, labels.spent, labels.savings],
      rows: input.rows.map((r) => [
        r.date,
        formatInteger(r.requestCount, loc),
        formatInteger(r.tokensUsed, loc),
        money(r.spentUsd),
        money(r.savingsUsd),
      ]),
      columnStyles: {
        0: { cellWidth: 130 },
        1: { halign: "right" },
        2: { halign: "right" },
        3: { halign: "right" },
        4: { halign: "right" },
      },
    });
  } else {
    setColour(doc, "text", PDF_MUTED);
    doc.setFont("helvetica", "italic");
    doc.setFontSize(10);
    drawText(doc, wrapText(doc, labels.breakdown + " — —", pageWidth - 2 * PDF_MARGIN), PDF_MARGIN, y);
  }
  return finishReportPdf(doc, labels);
}
