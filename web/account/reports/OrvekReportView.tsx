// The ORVEK savings report: compression, tokens saved and their split, recall with its keywords,
// and the money spent against the estimate without the gateway; computed from the user's stored
// messages once per visit, and written as a PDF.
import { loadPdfLibrary } from "./pdfFrame";
import { useEffect, useState } from "react";
import { useCurrency } from "@/lib/currency";
import { errorText } from "@/lib/bridge";
import { useTranslate } from "@/shell/useTranslate";
import { useSettingsStore } from "@/store/settingsStore";
import { useReportExport } from "./exportReport";
import { loadOrvekReport, screenRatioPct, withDerived, ZERO_ORVEK, type OrvekReportFigures } from "./orvekData";
import { buildOrvekReportPdf } from "./orvekPdf";
import { formatInteger, frameLabels, reportLocale } from "./reportText";
import {
  ExportButton,
  ReportBanners,
  ReportFigureCard,
  ReportLoader,
  ReportPage,
  ReportSectionHeading,
  ReportTable,
  ReportTitle,
  reportMuted,
} from "./ReportLayout";

export function OrvekReportView() {
  const { t, language } = useTranslate();
  const { formatCostPrecise } = useCurrency();
  const userName = useSettingsStore((s) => s.userName);
  const userEmail = useSettingsStore((s) => s.userEmail);
  const exporter = useReportExport();
  const { setError } = exporter;
  const [data, setData] = useState<OrvekReportFigures | null>(null);
  const [loading, setLoading] = useState(true);

  useEffect(() => {
    let live = true;
    loadOrvekReport()
      .then(
        (d) => live && setData(withDerived(d)),
        (e: unknown) => {
          if (!live) return;
          setError(errorText(e));
          setData(withDerived(ZERO_ORVEK));
        },
      )
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [setError]);

  if (loading || !data) return <ReportLoader />;

  const numberLocale = reportLocale(language);
  const int = { format: (n: number) => formatInteger(n, numberLocale) };
  const two = new Intl.NumberFormat(numberLocale, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  const empty = data.tokensSavedTotal === 0;

  const exportPdf = () =>
    exporter.run({
      fileWord: "orvek-besparelser",
      kind: "pdf",
      action: "export.pdf.orvek",
      details: null,
      build: () =>
        loadPdfLibrary().then(() =>
          buildOrvekReportPdf({
            userName,
            userEmail,
            data,
            formatCurrency: formatCostPrecise,
            numberLocale,
            labels: {
              ...frameLabels(
                t,
                t("reports.orvek.viewTitle"),
                t("reports.total.period"),
                t("reports.compliance.allTime"),
              ),
              compressionTitle: t("reports.orvek.compressionTitle"),
              compressionAvg: t("reports.orvek.compressionAvg"),
              compressionBest: t("reports.orvek.compressionBest"),
              tokensSavedTotal: t("reports.orvek.tokensSavedTotal"),
              tokensSavedYou: t("reports.orvek.tokensSavedYou"),
              tokensSavedTolmar: t("reports.orvek.tokensSavedTolmar"),
              recallTitle: t("reports.orvek.recallTitle"),
              recallTotal: t("reports.orvek.recallTotal"),
              recallAvgPerTurn: t("reports.orvek.recallAvgPerTurn"),
              recallTopKeywords: t("reports.orvek.recallTopKeywords"),
              roiTitle: t("reports.orvek.roiTitle"),
              roiBaseline: t("reports.orvek.roiBaseline"),
              roiWithVarn: t("reports.orvek.roiWithVarn"),
              roiSaved: t("reports.orvek.roiSaved"),
            },
          }),
        ),
    });

  return (
    <ReportPage screen="OrvekReportView">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <ReportTitle title={t("reports.orvek.viewTitle")} description={t("reports.orvek.description")} />
        <ExportButton generating={exporter.generating} disabled={empty} onClick={() => void exportPdf()} />
      </div>
      <ReportBanners error={exporter.error} savedPath={exporter.savedPath} />
      {empty ? (
        <p className={"py-12 text-center text-sm " + reportMuted}>{t("reports.orvek.empty")}</p>
      ) : (
        <>
          <ReportSectionHeading>{t("reports.orvek.compressionTitle")}</ReportSectionHeading>
          <div className="grid grid-cols-2 gap-3 md:grid-cols-3" data-testid="orvek-compression">
            <ReportFigureCard value={screenRatioPct(data.compressionAvg)} label={t("reports.orvek.compressionAvg")} />
            <ReportFigureCard value={screenRatioPct(data.compressionBest)} label={t("reports.orvek.compressionBest")} />
            <ReportFigureCard value={int.format(data.tokensSavedTotal)} label={t("reports.orvek.tokensSavedTotal")} />
            <ReportFigureCard value={int.format(data.tokensSavedYou)} label={t("reports.orvek.tokensSavedYou")} />
            <ReportFigureCard value={int.format(data.tokensSavedTolmar)} label={t("reports.orvek.tokensSavedTolmar")} />
          </div>

          <ReportSectionHeading>{t("reports.orvek.recallTitle")}</ReportSectionHeading>
          <div className="grid grid-cols-2 gap-3 md:grid-cols-3" data-testid="orvek-recall">
            <ReportFigureCard value={int.format(data.recallTotal)} label={t("reports.orvek.recallTotal")} />
            <ReportFigureCard value={two.format(data.recallAvgPerTurn)} label={t("reports.orvek.recallAvgPerTurn")} />
          </div>
          {data.topKeywords.length > 0 && (
            <ReportTable
              head={
                <tr>
                  <th className="px-3 py-2 text-left">{t("reports.orvek.recallTopKeywords")}</th>
                  <th className="px-3 py-2 text-right">#</th>
                </tr>
              }
            >
              {data.topKeywords.map((k) => (
                <tr key={k.keyword}>
                  <td className="px-3 py-2 font-mono">{k.keyword}</td>
                  <td className="px-3 py-2 text-right">{int.format(k.count)}</td>
                </tr>
              ))}
            </ReportTable>
          )}

          <ReportSectionHeading>{t("reports.orvek.roiTitle")}</ReportSectionHeading>
          <div className="grid grid-cols-3 gap-3" data-testid="orvek-roi">
            <ReportFigureCard value={formatCostPrecise(data.roiBaselineUsd)} label={t("reports.orvek.roiBaseline")} />
            <ReportFigureCard value={formatCostPrecise(data.roiWithVarnUsd)} label={t("reports.orvek.roiWithVarn")} />
            <ReportFigureCard value={formatCostPrecise(data.roiSavedUsd)} label={t("reports.orvek.roiSaved")} accent />
          </div>
        </>
      )}
    </ReportPage>
  );
}
