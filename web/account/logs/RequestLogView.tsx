// The request log: the 500 newest answers stored on this device, exportable as CSV.
import { useCurrency } from "@/lib/currency";
import { useTranslate } from "@/shell/useTranslate";
import { LogFrame, TimeCell } from "./LogFrame";
import { loadRequestLog, REQUEST_CSV } from "./logData";

export function RequestLogView() {
  const { language } = useTranslate();
  const { formatCostPrecise } = useCurrency();
  const nf = new Intl.NumberFormat(language === "nb" ? "nb-NO" : "en-US");
  return (
    <LogFrame
      screen="RequestLogView"
      texts={{
        title: "logs.requests.viewTitle",
        intro: "logs.requests.description",
        exportCsv: "logs.requests.exportCsv",
        empty: "logs.requests.empty",
      }}
      load={loadRequestLog}
      csv={REQUEST_CSV}
      columns={[
        ["logs.requests.timestamp"],
        ["logs.requests.model"],
        ["logs.requests.tokens", "right"],
        ["logs.requests.recall", "right"],
        ["logs.requests.cost", "right"],
      ]}
    >
      {(r) => (
        <>
          <TimeCell ts={r.ts} />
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
        </>
      )}
    </LogFrame>
  );
}
