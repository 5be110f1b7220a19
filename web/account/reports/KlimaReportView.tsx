// The climate report: the period's tokens and requests, the five environmental metrics of the
// last 365 days, the methodology, and the PDF.
import { loadPdfLibrary } from "./pdfFrame";
import { useState } from "react";
import { useTranslate } from "@/shell/useTranslate";
import { useSettingsStore } from "@/store/settingsStore";
import { formatImpactValue } from "../format";
import { useReportExport } from "./exportReport";
import {
  buildKlimaReportPdf,
  KLIMA_METRICS,
  klimaEnvironment,
  klimaUsage,
  REPORT_PERIODS,
  type KlimaPdfLabels,
  type ReportPeriod,
} from "./klimaReport";
import { PeriodReportPage, ReportFigureCard, reportMuted, ReportSectionHeading, ReportTable } from "./ReportLayout";
import { formatInteger } from "./reportText";
import { useReportSnapshot } from "./useSnapshot";

const PERIOD_KEYS = {
  month: "reports.klima.thisMonth",
  year: "reports.klima.thisYear",
  total: "reports.klima.allTime",
} as const;

export function KlimaReportView() {
  const { t } = useTranslate();
  const userName = useSettingsStore((s) => s.userName);
  const userEmail = useSettingsStore((s) => s.userEmail);
  const [period, setPeriod] = useState<ReportPeriod>("month");
  const exp = useReportExport();
  const { snapshot, loading } = useReportSnapshot(exp.setError);
  const usage = klimaUsage(snapshot, period);
  const env = klimaEnvironment(snapshot);

  const labels = (): KlimaPdfLabels => ({
    title: t("reports.klima.viewTitle"),
    period: t("reports.klima.period"),
    summary: t("reports.klima.summary"),
    breakdown: t("reports.klima.breakdown"),
    methodology: t("reports.klima.methodology"),
    methodologyText: t("reports.klima.methodologyText"),
    poweredBy: t("reports.klima.poweredBy"),
    pageLabel: t("reports.klima.pageLabel"),
    of: t("reports.klima.of"),
    tokensUsed: t("reports.klima.tokensUsed"),
    requestCount: t("reports.klima.requestCount"),
    energy: t("reports.klima.energy"),
    co2: t("reports.klima.co2"),
    water: t("reports.klima.water"),
    gpu: t("reports.klima.gpu"),
    area: t("reports.klima.area"),
  });

  const onExport = () => {
    if (!snapshot) return;
    void exp.run({
      fileWord: "klimarapport",
      kind: "pdf",
      build: () =>
        loadPdfLibrary().then(() =>
          buildKlimaReportPdf({
            snapshot,
            period,
            periodLabel: t(PERIOD_KEYS[period]),
            userName,
            userEmail,
            labels: labels(),
          }),
        ),
      action: "export.pdf.klima",
      details: "period=" + period,
    });
  };

  return (
    <PeriodReportPage<ReportPeriod>
      screen="KlimaReportView"
      title={t("reports.klima.viewTitle")}
      description={t("reports.klima.description")}
      periodFieldLabel={t("reports.klima.period")}
      period={period}
      periods={REPORT_PERIODS.map((p) => ({ value: p, label: t(PERIOD_KEYS[p]) }))}
      onPeriod={setPeriod}
      exporter={exp}
      canExport={!!snapshot}
      onExport={onExport}
      loading={loading && !snapshot}
    >
      <ReportSectionHeading>{t("reports.klima.summary")}</ReportSectionHeading>
      <div className="grid grid-cols-2 gap-3">
        <ReportFigureCard value={formatInteger(usage.tokens, "nb-NO")} label={t("reports.klima.tokensUsed")} />
        <ReportFigureCard value={formatInteger(usage.requests, "nb-NO")} label={t("reports.klima.requestCount")} />
      </div>
      <ReportSectionHeading>{t("reports.klima.breakdown")}</ReportSectionHeading>
      <ReportTable>
        {KLIMA_METRICS.map((m) => {
          const f = formatImpactValue(env[m.field], m.unit);
          return (
            <tr key={m.key}>
              <td className="px-4 py-2">{t(`reports.klima.${m.key}`)}</td>
              <td className="px-4 py-2 text-right">
                <span className="font-bold">{f.value}</span> <span className={reportMuted}>{f.unit}</span>
              </td>
            </tr>
          );
        })}
      </ReportTable>
      <ReportSectionHeading>{t("reports.klima.methodology")}</ReportSectionHeading>
      <p className={"text-xs leading-relaxed " + reportMuted}>{t("reports.klima.methodologyText")}</p>
    </PeriodReportPage>
  );
}
