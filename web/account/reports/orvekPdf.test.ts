// The ORVEK report's PDF with the real jsPDF and jspdf-autotable, read back by pdftotext: the
// ratio forms, grouped integers in both languages, the keyword table and its absence, and a net
// saving that never goes below zero.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { loadPdfLibrary } from "./pdfFrame";
import { currencyInfo } from "@/lib/currency";
import { en } from "@/shell/i18n/en";
import { pdfFolder, pdfText } from "@/test/poppler";
import { withDerived, ZERO_ORVEK, type OrvekReportData } from "./orvekData";
import { buildOrvekReportPdf, type OrvekPdfLabels } from "./orvekPdf";

// jsPDF is loaded on demand, as the report screens do before they build a file
beforeAll(loadPdfLibrary);

const folder = pdfFolder();
afterAll(() => folder.remove());

const o = en.reports.orvek;
const LABELS: OrvekPdfLabels = {
  title: o.viewTitle,
  periodFieldLabel: en.reports.total.period,
  periodLabel: en.reports.compliance.allTime,
  poweredBy: en.reports.klima.poweredBy,
  pageLabel: en.reports.klima.pageLabel,
  of: en.reports.klima.of,
  compressionTitle: o.compressionTitle,
  compressionAvg: o.compressionAvg,
  compressionBest: o.compressionBest,
  tokensSavedTotal: o.tokensSavedTotal,
  tokensSavedYou: o.tokensSavedYou,
  tokensSavedTolmar: o.tokensSavedTolmar,
  recallTitle: o.recallTitle,
  recallTotal: o.recallTotal,
  recallAvgPerTurn: o.recallAvgPerTurn,
  recallTopKeywords: o.recallTopKeywords,
  roiTitle: o.roiTitle,
  roiBaseline: o.roiBaseline,
  roiWithVarn: o.roiWithVarn,
  roiSaved: o.roiSaved,
};

const FIGURES: OrvekReportData = {
  compressionAvg: 0.354,
  compressionBest: 1,
  tokensSavedTotal: 1234567,
  tokensSavedYou: 740740,
  tokensSavedTolmar: 493827,
  recallTotal: 5,
  recallTurns: 3,
  topKeywords: [
    { keyword: "budsjett", count: 3 },
    { keyword: "CO₂-mål", count: 2 },
  ],
  roiBaselineUsd: 0.02,
  roiWithVarnUsd: 0.05,
};

function pdf(name: string, data: OrvekReportData, locale = "en-US", language = "en") {
  const bytes = buildOrvekReportPdf({
    userName: "Kari Nordmann",
    userEmail: "",
    labels: LABELS,
    data: withDerived(data),
    formatCurrency: currencyInfo("usd", language, 10).formatCostPrecise,
    numberLocale: locale,
  });
  // one line per row of the layout, runs of blanks as one
  return pdfText(folder.write(name, bytes))
    .split("\n")
    .map((l) => l.trim().replace(/\s{2,}/g, "  "))
    .filter(Boolean);
}

describe("ORVEK PDF", () => {
  it("shows each figure beside its label, the keywords as a list and no negative saving", () => {
    const lines = pdf("orvek.pdf", FIGURES);
    for (const line of [
      "Period: All time (max 365 days)",
      "COMPRESSION",
      "Average compression  35%",
      "Best compression  100%", // the screen holds it at 99 %
      "Tokens saved in total  1,234,567",
      "Your share (60%)  740,740",
      "Tolmar share (40%)  493,827",
      "RECALL",
      "Memories recalled  5",
      "Average per turn  1.67",
      "Top keywords  #",
      "budsjett  3",
      "CO2-mål  2",
      "RETURN ON INVESTMENT",
      "Without ORVEK (estimated)  $0.020000",
      "With Tolmar proxy  $0.050000",
      "Net saved  $0.000000",
    ])
      expect(lines).toContain(line);
    expect(lines.at(-1)).toBe(LABELS.poweredBy + "  Page 1 of 1");
  });

  it("writes a dash for a ratio of 0 and leaves the keyword table out without keywords", () => {
    const lines = pdf("plain.pdf", { ...ZERO_ORVEK, tokensSavedTotal: 10, roiBaselineUsd: 2, roiWithVarnUsd: 0.5 });
    expect(lines).toContain("Average compression  —");
    expect(lines).toContain("Best compression  —");
    expect(lines).toContain("Average per turn  0.00");
    expect(lines.some((l) => l.startsWith("Top keywords"))).toBe(false);
    expect(lines).toContain("RETURN ON INVESTMENT");
    expect(lines).toContain("Net saved  $1.5000");
  });

  it("groups integers the Norwegian way under Norwegian", () => {
    const lines = pdf("nb.pdf", FIGURES, "nb-NO", "nb");
    // the grouping blank comes back from the file as a plain or a no-break space
    expect(lines.some((l) => /^Tokens saved in total {2}1[\u00a0 ]234[\u00a0 ]567$/.test(l))).toBe(true);
    expect(lines).toContain("Average per turn  1,67");
  });
});
