// The compliance export: the dashboard snapshot's figures as ESRS E1 facts, previewed for the
// chosen period and written as an XBRL instance document or as CSV. Reloads on a manual refresh.
import { FileSpreadsheet } from "lucide-react";
import { useMemo, useState } from "react";
import { useTranslate } from "@/shell/useTranslate";
import { useSettingsStore } from "@/store/settingsStore";
import { buildEsrsCsv, buildEsrsXbrl, complianceInput, type CompliancePeriod } from "./compliance";
import { useReportExport } from "./exportReport";
import { useReportSnapshot } from "./useSnapshot";
import {
  ExportButton,
  ReportBanners,
  ReportControls,
  ReportLoader,
  ReportPage,
  ReportSectionHeading,
  ReportTable,
  ReportTitle,
  reportMuted,
} from "./ReportLayout";

export function ComplianceReportView() {
  const { t } = useTranslate();
  const userName = useSettingsStore((s) => s.userName);
  const userEmail = useSettingsStore((s) => s.userEmail);
  const exporter = useReportExport();
  const { setError } = exporter;
  const { snapshot, loading } = useReportSnapshot(setError);
  const [period, setPeriod] = useState<CompliancePeriod>("year");

  const input = useMemo(
    () => (snapshot ? complianceInput(snapshot, period, userName, userEmail) : null),
    [snapshot, period, userName, userEmail],
  );
  const rows = useMemo(() => (input ? buildEsrsXbrl(input).rows : []), [input]);

  if (loading) return <ReportLoader />;

  const exportAs = (kind: "xbrl" | "csv") => {
    if (!input) return;
    void exporter.run({
      fileWord: "compliance-esrs-e1",
      kind,
      action: kind === "xbrl" ? "export.xbrl.compliance" : "export.csv.compliance",
      details: "period=" + period,
      build: () => (kind === "xbrl" ? buildEsrsXbrl(input).xml : buildEsrsCsv(input)),
    });
  };

  return (
    <ReportPage screen="ComplianceReportView">
      <ReportTitle title={t("reports.compliance.viewTitle")} description={t("reports.compliance.intro")} />
      <ReportControls
        label={t("reports.compliance.period")}
        value={period}
        onChange={(p) => setPeriod(p as CompliancePeriod)}
        options={[
          { value: "month", label: t("reports.compliance.thisMonth") },
          { value: "year", label: t("reports.compliance.thisYear") },
          { value: "total", label: t("reports.compliance.allTime") },
        ]}
      >
        <ExportButton
          generating={exporter.generating}
          disabled={false}
          onClick={() => exportAs("xbrl")}
          text={t("reports.compliance.generateXbrl")}
          generatingText={t("reports.compliance.generating")}
        />
        <button
          type="button"
          onClick={() => exportAs("csv")}
          disabled={exporter.generating}
          className="inline-flex shrink-0 items-center gap-2 rounded-lg border border-varn-accent px-3 py-2 text-sm font-medium text-varn-accent hover:bg-varn-accent/10 disabled:opacity-50"
        >
          <FileSpreadsheet size={16} aria-hidden />
          {t("reports.compliance.generateCsv")}
        </button>
      </ReportControls>
      <ReportBanners
        error={exporter.error}
        savedPath={exporter.savedPath}
        savedToText={t("reports.compliance.savedTo")}
      />
      <div>
        <ReportSectionHeading>{t("reports.compliance.previewTitle")}</ReportSectionHeading>
        <p className={"mt-1 text-xs " + reportMuted}>{t("reports.compliance.previewNote")}</p>
      </div>
      <ReportTable
        head={
          <tr>
            <th className="px-3 py-2 text-left">{t("reports.compliance.elementHeader")}</th>
            <th className="px-3 py-2 text-right">{t("reports.compliance.valueHeader")}</th>
            <th className="px-3 py-2 text-left">{t("reports.compliance.unitHeader")}</th>
            <th className="px-3 py-2 text-left">{t("reports.compliance.contextHeader")}</th>
          </tr>
        }
      >
        {rows.map((r) => (
          <tr key={r.element}>
            <td className="px-3 py-2 font-mono">{r.element}</td>
            <td className="px-3 py-2 text-right font-mono">{r.value}</td>
            <td className="px-3 py-2">{r.unit}</td>
            <td className={"px-3 py-2 font-mono " + reportMuted}>{r.start + " / " + r.end}</td>
          </tr>
        ))}
      </ReportTable>
    </ReportPage>
  );
}
