// Number texts and frame labels the report screens and their PDFs share.
import type { Translate } from "@/shell/useTranslate";
import type { ReportFrameLabels } from "./pdfFrame";

/** The locale of a report's numbers: "nb-NO" for Norwegian, else "en-US". */
export const reportLocale = (language: string): string => (language === "nb" ? "nb-NO" : "en-US");

/** A whole number with the locale's digit grouping (a missing or broken figure as 0). */
export function formatInteger(n: number | null | undefined, locale: string): string {
  const v = typeof n === "number" && Number.isFinite(n) ? Math.round(n) : 0;
  return new Intl.NumberFormat(locale, { maximumFractionDigits: 0 }).format(v);
}

/** A percentage with one decimal, a blank and "%": 12.5 → "12.5 %" ("12,5 %" in Norwegian). */
export function formatPct(n: number | null | undefined, locale: string): string {
  const v = typeof n === "number" && Number.isFinite(n) ? n : 0;
  return new Intl.NumberFormat(locale, { minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(v) + " %";
}

/** The frame's labels of a report: its title and period, the rest from the climate report's keys. */
export function frameLabels(
  t: Translate["t"],
  title: string,
  periodFieldLabel: string,
  periodLabel: string,
): ReportFrameLabels {
  return {
    title,
    periodFieldLabel,
    periodLabel,
    poweredBy: t("reports.klima.poweredBy"),
    pageLabel: t("reports.klima.pageLabel"),
    of: t("reports.klima.of"),
  };
}
