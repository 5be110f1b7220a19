// The model distribution report: requests, tokens, cost, savings and share per model, loaded
// once per visit from the local database, and the PDF.
import { loadPdfLibrary } from "./pdfFrame";
import { useEffect, useState } from "react";
import { errorText } from "@/lib/bridge";
import { useCurrency } from "@/lib/currency";
import { getDb } from "@/lib/db";
import { useTranslate } from "@/shell/useTranslate";
import { useSettingsStore } from "@/store/settingsStore";
import { useReportExport } from "./exportReport";
import { buildModelsReportPdf, loadModelUsage, type ModelsPdfLabels, type ModelUsageRow } from "./modelsReport";
import { ExportButton, ReportBanners, ReportLoader, reportMuted, ReportPage, ReportTable } from "./ReportLayout";
import { formatInteger, formatPct, frameLabels, reportLocale } from "./reportText";

export function ModelsReportView() {
  const { t, language } = useTranslate();
  const { formatCostPrecise } = useCurrency();
  const userName = useSettingsStore((s) => s.userName);
  const userEmail = useSettingsStore((s) => s.userEmail);
  const [rows, setRows] = useState<ModelUsageRow[]>([]);
  const [loading, setLoading] = useState(true);
  const exp = useReportExport();
  const { setError } = exp;
  const locale = reportLocale(language);

  useEffect(() => {
    let live = true;
    (async () => {
      try {
        const loaded = await loadModelUsage(await getDb());
        if (live) setRows(loaded);
      } catch (e) {
        if (live) setError(errorText(e));
      } finally {
        if (live) setLoading(false);
      }
    })();
    return () => {
      live = false;
    };
  }, [setError]);

  const labels = (): ModelsPdfLabels => ({
    ...frameLabels(t, t("reports.models.viewTitle"), t("reports.total.period"), t("reports.compliance.allTime")),
    intro: t("reports.models.intro"),
    modelHeader: t("reports.models.modelHeader"),
    providerHeader: t("reports.models.providerHeader"),
    requestCountHeader: t("reports.models.requestCountHeader"),
    tokensHeader: t("reports.models.tokensHeader"),
    costHeader: t("reports.models.costHeader"),
    savingsHeader: t("reports.models.savingsHeader"),
    sharePctHeader: t("reports.models.sharePctHeader"),
  });

  const onExport = () => {
    if (rows.length === 0) return;
    void exp.run({
      fileWord: "modellfordeling",
      kind: "pdf",
      build: () =>
        loadPdfLibrary().then(() =>
          buildModelsReportPdf({
            userName,
            userEmail,
            labels: labels(),
            rows,
            formatCurrency: formatCostPrecise,
            numberLocale: locale,
          }),
        ),
      action: "export.pdf.models",
      details: "rows=" + rows.length,
    });
  };

  const right = "px-3 py-2 text-right";
  return (
    <ReportPage screen="ModelsReportView">
      <div className="flex items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-bold uppercase tracking-wider">{t("reports.models.viewTitle")}</h1>
          <p className={"mt-1 max-w-xl text-sm " + reportMuted}>{t("reports.models.intro")}</p>
        </div>
        <ExportButton generating={exp.generating} disabled={rows.length === 0} onClick={onExport} />
      </div>
      <ReportBanners error={exp.error} savedPath={exp.savedPath} />
      {loading ? (
        <ReportLoader />
      ) : rows.length === 0 ? (
        <p className={"py-12 text-center text-sm " + reportMuted}>{t("reports.models.empty")}</p>
      ) : (
        <ReportTable
          head={
            <tr>
              <th className="px-3 py-2 text-left">{t("reports.models.modelHeader")}</th>
              <th className="px-3 py-2 text-left">{t("reports.models.providerHeader")}</th>
              <th className={right}>{t("reports.models.requestCountHeader")}</th>
              <th className={right}>{t("reports.models.tokensHeader")}</th>
              <th className={right}>{t("reports.models.costHeader")}</th>
              <th className={right}>{t("reports.models.savingsHeader")}</th>
              <th className={right}>{t("reports.models.sharePctHeader")}</th>
            </tr>
          }
        >
          {rows.map((r) => (
            <tr key={r.model}>
              <td className="px-3 py-2 font-mono text-xs">{r.model}</td>
              <td className="px-3 py-2">{r.provider}</td>
              <td className={right}>{formatInteger(r.requestCount, locale)}</td>
              <td className={right + " font-mono"}>{formatInteger(r.tokensUsed, locale)}</td>
              <td className={right + " font-mono"}>{formatCostPrecise(r.spentUsd)}</td>
              <td className={right + " font-mono text-varn-success"}>{formatCostPrecise(r.savingsUsd)}</td>
              <td className={right}>{formatPct(r.sharePct, locale)}</td>
            </tr>
          ))}
        </ReportTable>
      )}
    </ReportPage>
  );
}
