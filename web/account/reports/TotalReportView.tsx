// The usage report: the period's totals and averages, the last 30 days, and the PDF.
import { loadPdfLibrary } from "./pdfFrame";
import { useState } from "react";
import { useCurrency } from "@/lib/currency";
import { useTranslate } from "@/shell/useTranslate";
import { useSettingsStore } from "@/store/settingsStore";
import { useReportExport } from "./exportReport";
import { REPORT_PERIODS, type ReportPeriod } from "./klimaReport";
import { PeriodReportPage, ReportFigureCard, reportMuted, ReportSectionHeading, ReportTable } from "./ReportLayout";
import { formatInteger, formatPct, frameLabels, reportLocale } from "./reportText";
import { buildTotalReportPdf, periodFigures, usageDayRows, usageSummary, type TotalPdfLabels } from "./totalReport";
import { useReportSnapshot } from "./useSnapshot";

const PERIOD_KEYS = {
  month: "reports.compliance.thisMonth",
  year: "reports.compliance.thisYear",
  total: "reports.compliance.allTime",
} as const;

export function TotalReportView() {
  const { t, language } = useTranslate();
  const { formatCostPrecise } = useCurrency();
  const userName = useSettingsStore((s) => s.userName);
  const userEmail = useSettingsStore((s) => s.userEmail);
  const [period, setPeriod] = useState<ReportPeriod>("month");
  const exp = useReportExport();
  const { snapshot, loading } = useReportSnapshot(exp.setError);
  const locale = reportLocale(language);
  const summary = usageSummary(periodFigures(snapshot, period));
  const days = usageDayRows(snapshot?.billing.daily30);

  const labels = (): TotalPdfLabels => ({
    ...frameLabels(t, t("reports.total.viewTitle"), t("reports.total.period"), t(PERIOD_KEYS[period])),
    summary: t("reports.total.summary"),
    breakdown: t("reports.total.breakdown"),
    totalRequests: t("reports.total.totalRequests"),
    totalTokens: t("reports.total.totalTokens"),
    totalSpent: t("reports.total.totalSpent"),
    totalSavings: t("reports.total.totalSavings"),
    savingsPct: t("reports.total.savingsPct"),
    avgCostPerRequest: t("reports.total.avgCostPerRequest"),
    avgTokensPerRequest: t("reports.total.avgTokensPerRequest"),
    date: t("reports.total.date"),
    requestCount: t("reports.total.requestCount"),
    tokensUsed: t("reports.total.tokensUsed"),
    spent: t("reports.total.spent"),
    savings: t("reports.total.savings"),
  });

  const onExport = () => {
    if (!snapshot) return;
    void exp.run({
      fileWord: "totalrapport",
      kind: "pdf",
      build: () =>
        loadPdfLibrary().then(() =>
          buildTotalReportPdf({
            userName,
            userEmail,
            labels: labels(),
            summary,
            rows: days,
            formatCurrency: formatCostPrecise,
            numberLocale: locale,
          }),
        ),
      action: "export.pdf.total",
      details: "period=" + period,
    });
  };

  return (
    <PeriodReportPage<ReportPeriod>
      screen="TotalReportView"
      title={t("reports.total.viewTitle")}
      description={t("reports.total.description")}
      periodFieldLabel={t("reports.total.period")}
      period={period}
      periods={REPORT_PERIODS.map((p) => ({ value: p, label: t(PERIOD_KEYS[p]) }))}
      onPeriod={setPeriod}
      exporter={exp}
      canExport={!!snapshot}
      onExport={onExport}
      loading={loading && !snapshot}
    >
      <ReportSectionHeading>{t("reports.total.summary")}</ReportSectionHeading>
      <div className="grid grid-cols-2 gap-3 md:grid-cols-3">
        <ReportFigureCard
          value={formatInteger(summary.totalRequests, locale)}
          label={t("reports.total.totalRequests")}
        />
        <ReportFigureCard value={formatInteger(summary.totalTokens, locale)} label={t("reports.total.totalTokens")} />
        <ReportFigureCard value={formatPct(summary.savingsPct, locale)} label={t("reports.total.savingsPct")} />
        <ReportFigureCard value={formatCostPrecise(summary.totalSpentUsd)} label={t("reports.total.totalSpent")} />
        <ReportFigureCard
          value={formatCostPrecise(summary.totalSavingsUsd)}
          label={t("reports.total.totalSavings")}
          accent
        />
        <ReportFigureCard
          value={formatCostPrecise(summary.avgCostPerRequest)}
          label={t("reports.total.avgCostPerRequest")}
        />
      </div>
      <ReportSectionHeading>{t("reports.total.breakdown")}</ReportSectionHeading>
      {days.length === 0 ? (
        <p className={"py-8 text-center text-sm " + reportMuted}>{t("reports.total.empty")}</p>
      ) : (
        <ReportTable
          head={
            <tr>
              <th className="px-4 py-2 text-left">{t("reports.total.date")}</th>
              <th className="px-4 py-2 text-right">{t("reports.total.spent")}</th>
            </tr>
          }
        >
          {days.map((d, i) => (
            <tr key={d.date + i}>
              <td className="px-4 py-2 font-mono text-xs">{d.date}</td>
              <td className="px-4 py-2 text-right">{formatCostPrecise(d.spentUsd)}</td>
            </tr>
          ))}
        </ReportTable>
      )}
    </PeriodReportPage>
  );
}
