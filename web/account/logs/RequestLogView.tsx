// The request log: the 500 newest answers stored on this device, exportable as CSV.
import { useCurrency } from "@/lib/currency";
import { useTranslate } from "@/shell/useTranslate";
import { exportCsv } from "./exportCsv";
import { LogFrame, logTime } from "./LogFrame";
import { loadRequestLog, REQUEST_CSV } from "./logData";
import { useLogRows } from "./useLogRows";

export function RequestLogView() {
  const { t, language } = useTranslate();
  const { formatCostPrecise } = useCurrency();
  const { rows, loading, error, setError } = useLogRows(loadRequestLog);
  const nf = new Intl.NumberFormat(language === "nb" ? "nb-NO" : "en-US");
  const onExport = async () => {
    const failed = await exportCsv({ ...REQUEST_CSV, rows: rows.map(REQUEST_CSV.line) });
    if (failed) setError(failed);
  };
  return (
    <LogFrame
      screen="RequestLogView"
      title={t("logs.requests.viewTitle")}
      intro={t("logs.requests.description")}
      exportText={t("logs.requests.exportCsv")}
      emptyText={t("logs.requests.empty")}
      loading={loading}
      error={error}
      rowCount={rows.length}
      onExport={() => void onExport()}
      head={
        <tr>
          <th className="px-3 py-2 text-left">{t("logs.requests.timestamp")}</th>
          <th className="px-3 py-2 text-left">{t("logs.requests.model")}</th>
          <th className="px-3 py-2 text-right">{t("logs.requests.tokens")}</th>
          <th className="px-3 py-2 text-right">{t("logs.requests.recall")}</th>
          <th className="px-3 py-2 text-right">{t("logs.requests.cost")}</th>
        </tr>
      }
    >
      {rows.map((r, i) => (
        <tr key={i}>
          <td className="px-3 py-2 font-mono text-xs text-varn-light-muted dark:text-varn-dark-muted">
            {logTime(r.ts, language)}
          </td>
          <td className="px-3 py-2">{r.model}</td>
          <td className="px-3 py-2 text-right font-mono">
            {nf.format(r.tokensIn)}
            <span className="text-varn-light-muted dark:text-varn-dark-muted"> / </span>
            {nf.format(r.tokensOut)}
          </td>
          <td className={"px-3 py-2 text-right " + (r.recall > 0 ? "text-varn-accent" : "")}>
            {r.recall > 0 ? r.recall : "—"}
          </td>
          <td className="px-3 py-2 text-right font-mono">{formatCostPrecise(r.cost)}</td>
        </tr>
      ))}
    </LogFrame>
  );
}
