// The climate report's figures and its PDF: the period's tokens and requests, and the five
// environmental metrics of the last 365 days with their value, unit and SI-base form.
import type { DashboardSnapshot, EnvironmentFigures } from "@/lib/dashboardService";
import { formatImpactValue, type ImpactUnit } from "../format";
import {
  beginReportPdf,
  drawKeyValueTable,
  drawListTable,
  drawSectionHeading,
  drawText,
  finishReportPdf,
  PDF_MARGIN,
  PDF_MUTED,
  PDF_TEXT,
  setColour,
  wrapText,
} from "./pdfFrame";
import { formatInteger } from "./reportText";

export type ReportPeriod = "month" | "year" | "total";

export const REPORT_PERIODS: readonly ReportPeriod[] = ["month", "year", "total"];

export type KlimaMetricKey = "energy" | "co2" | "water" | "gpu" | "area";

export const KLIMA_METRICS: readonly { key: KlimaMetricKey; field: keyof EnvironmentFigures; unit: ImpactUnit }[] = [
  { key: "energy", field: "energyKwh", unit: "kWh" },
  { key: "co2", field: "co2Kg", unit: "kg" },
  { key: "water", field: "waterLiters", unit: "L" },
  { key: "gpu", field: "gpuHours", unit: "h" },
  { key: "area", field: "datacenterAreaM2", unit: "m²" },
];

/** The value and unit `formatImpactValue` picks, joined by one blank: 0.0042 kWh → "4.20 Wh". */
export function formatMetricText(value: number, unit: ImpactUnit): string {
  const f = formatImpactValue(value, unit);
  return f.value + " " + f.unit;
}

/** The value in the base unit, exponential with three decimals: 1234.5 kWh → "1.235e+3 kWh". */
export function formatSiBase(value: number, unit: ImpactUnit): string {
  const v = Number.isFinite(value) ? value : 0;
  return v.toExponential(3) + " " + unit;
}

/** The period's tokens and requests: this month's, or the last 365 days' for the other two. */
export function klimaUsage(
  snapshot: DashboardSnapshot | null,
  period: ReportPeriod,
): { tokens: number; requests: number } {
  const f = snapshot ? (period === "month" ? snapshot.billing.month : snapshot.billing.total) : undefined;
  return { tokens: f?.tokensUsed ?? 0, requests: f?.requestCount ?? 0 };
}

/** The five metrics of the snapshot, 0 without one. */
export function klimaEnvironment(snapshot: DashboardSnapshot | null): EnvironmentFigures {
  return snapshot?.environment ?? { energyKwh: 0, co2Kg: 0, waterLiters: 0, gpuHours: 0, datacenterAreaM2: 0 };
}

export interface KlimaPdfLabels {
  title: string;
  period: string;
  summary: string;
  breakdown: string;
  methodology: string;
  methodologyText: string;
  poweredBy: string;
  pageLabel: string;
  of: string;
  tokensUsed: string;
  requestCount: string;
  energy: string;
  co2: string;
  water: string;
  gpu: string;
  area: string;
}

/** Below this the methodology section moves to a new page. */
const METHODOLOGY_LIMIT = 700;

export function buildKlimaReportPdf(input: {
  snapshot: DashboardSnapshot | null;
  period: ReportPeriod;
  periodLabel: string;
  userName: string;
  userEmail: string;
  labels: KlimaPdfLabels;
}): Uint8Array {
  const { labels } = input;
  const frameLabels = {
    title: labels.title,
    periodFieldLabel: labels.period,
    periodLabel: input.periodLabel,
    poweredBy: labels.poweredBy,
    pageLabel: labels.pageLabel,
    of: labels.of,
  };
  const { doc, cursorY, pageWidth } = beginReportPdf({
    userName: input.userName,
    userEmail: input.userEmail,
    labels: frameLabels,
  });
  const usage = klimaUsage(input.snapshot, input.period);
  let y = drawSectionHeading(doc, labels.summary, cursorY);
  y = drawKeyValueTable(doc, {
    startY: y,
    keyWidth: 200,
    rows: [
      [labels.tokensUsed, formatInteger(usage.tokens, "nb-NO")],
      [labels.requestCount, formatInteger(usage.requests, "nb-NO")],
    ],
  });

  y = drawSectionHeading(doc, labels.breakdown, y + 24);
  const env = klimaEnvironment(input.snapshot);
  y = drawListTable(doc, {
    startY: y,
    fontSize: 10,
    cellPadding: 8,
    head: [labels.breakdown, "Verdi", "SI-base"],
    rows: KLIMA_METRICS.map((m) => [
      labels[m.key],
      formatMetricText(env[m.field], m.unit),
      formatSiBase(env[m.field], m.unit),
    ]),
    columnStyles: {
      0: { cellWidth: 200 },
      1: { halign: "right" },
      2: { halign: "right", textColor: [...PDF_MUTED] },
    },
  });

  y += 24;
  if (y > METHODOLOGY_LIMIT) {
    doc.addPage();
    y = 48;
  }
  drawSectionHeading(doc, labels.methodology, y);
  setColour(doc, "text", PDF_TEXT);
  doc.setFont("helvetica", "normal");
  doc.setFontSize(9);
  drawText(doc, wrapText(doc, labels.methodologyText, pageWidth - 2 * PDF_MARGIN), PDF_MARGIN, y + 16);

  return finishReportPdf(doc, frameLabels);
}
