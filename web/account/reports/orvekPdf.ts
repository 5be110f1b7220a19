// The ORVEK savings report as a PDF: compression and tokens saved, recall with its keywords, and
// the return on the gateway, in the common report frame.
import {
  beginReportPdf,
  drawKeyValueTable,
  drawListTable,
  drawSectionHeading,
  finishReportPdf,
  type ReportFrameLabels,
} from "./pdfFrame";
import { formatRatioPct, type OrvekReportFigures } from "./orvekData";
import { formatInteger } from "./reportText";

export interface OrvekPdfLabels extends ReportFrameLabels {
  compressionTitle: string;
  compressionAvg: string;
  compressionBest: string;
  tokensSavedTotal: string;
  tokensSavedYou: string;
  tokensSavedTolmar: string;
  recallTitle: string;
  recallTotal: string;
  recallAvgPerTurn: string;
  recallTopKeywords: string;
  roiTitle: string;
  roiBaseline: string;
  roiWithVarn: string;
  roiSaved: string;
}

export function buildOrvekReportPdf(opts: {
  userName: string;
  userEmail: string;
  labels: OrvekPdfLabels;
  data: OrvekReportFigures;
  formatCurrency(usd: number): string;
  numberLocale: string;
}): Uint8Array {
  const { labels: l, data: d } = opts;
  const int = { format: (n: number) => formatInteger(n, opts.numberLocale) };
  const two = new Intl.NumberFormat(opts.numberLocale, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  const { doc, cursorY } = beginReportPdf({ userName: opts.userName, userEmail: opts.userEmail, labels: l });

  let y = drawSectionHeading(doc, l.compressionTitle, cursorY);
  y = drawKeyValueTable(doc, {
    startY: y,
    keyWidth: 280,
    rows: [
      [l.compressionAvg, formatRatioPct(d.compressionAvg)],
      [l.compressionBest, formatRatioPct(d.compressionBest)],
      [l.tokensSavedTotal, int.format(d.tokensSavedTotal)],
      [l.tokensSavedYou, int.format(d.tokensSavedYou)],
      [l.tokensSavedTolmar, int.format(d.tokensSavedTolmar)],
    ],
  });

  y = drawSectionHeading(doc, l.recallTitle, y + 24);
  y = drawKeyValueTable(doc, {
    startY: y,
    keyWidth: 280,
    rows: [
      [l.recallTotal, int.format(d.recallTotal)],
      [l.recallAvgPerTurn, two.format(d.recallAvgPerTurn)],
    ],
  });

  y += 18;
  if (d.topKeywords.length > 0) {
    y =
      drawListTable(doc, {
        startY: y,
        fontSize: 9,
        cellPadding: 5,
        head: [l.recallTopKeywords, "#"],
        rows: d.topKeywords.map((k) => [k.keyword, int.format(k.count)]),
        columnStyles: { 0: { cellWidth: 360 }, 1: { halign: "right" } },
      }) + 24;
  }

  y = drawSectionHeading(doc, l.roiTitle, y);
  drawKeyValueTable(doc, {
    startY: y,
    keyWidth: 280,
    rows: [
      [l.roiBaseline, opts.formatCurrency(d.roiBaselineUsd)],
      [l.roiWithVarn, opts.formatCurrency(d.roiWithVarnUsd)],
      [l.roiSaved, opts.formatCurrency(d.roiSavedUsd)],
    ],
  });

  return finishReportPdf(doc, l);
}
