// The recall log: answers in which the gateway brought back earlier context.
import { useTranslate } from "@/shell/useTranslate";
import { exportCsv } from "./exportCsv";
import { LogFrame, logTime } from "./LogFrame";
import { loadRecallLog, RECALL_CSV } from "./logData";
import { useLogRows } from "./useLogRows";

export function RecallLogView() {
  const { t, language } = useTranslate();
  const { rows, loading, error, setError } = useLogRows(loadRecallLog);
  const onExport = async () => {
    const failed = await exportCsv({ ...RECALL_CSV, rows: rows.map(RECALL_CSV.line) });
    if (failed) setError(failed);
  };
  return (
    <LogFrame
      screen="RecallLogView"
      title={t("logs.recall.viewTitle")}
      intro={t("logs.recall.intro")}
      exportText={t("logs.recall.exportCsv")}
      emptyText={t("logs.recall.empty")}
      loading={loading}
      error={error}
      rowCount={rows.length}
      onExport={() => void onExport()}
      head={
        <tr>
          <th className="px-3 py-2 text-left">{t("logs.recall.timestamp")}</th>
          <th className="px-3 py-2 text-left">{t("logs.recall.conversation")}</th>
          <th className="px-3 py-2 text-right">{t("logs.recall.recallCount")}</th>
          <th className="px-3 py-2 text-left">{t("logs.recall.keywords")}</th>
        </tr>
      }
    >
      {rows.map((r, i) => (
        <tr key={i}>
          <td className="px-3 py-2 font-mono text-xs text-varn-light-muted dark:text-varn-dark-muted">
            {logTime(r.ts, language)}
          </td>
          <td className="max-w-xs px-3 py-2">
            <div className="truncate font-medium">{r.conversationTitle}</div>
            <div className="truncate text-xs text-varn-light-muted dark:text-varn-dark-muted">{r.snippet || "—"}</div>
          </td>
          <td className="px-3 py-2 text-right font-mono text-varn-accent">{r.recallCount}</td>
          <td className="px-3 py-2">
            {r.keywords.length === 0 ? (
              "—"
            ) : (
              <div className="flex flex-wrap gap-1">
                {r.keywords.map((k, j) => (
                  <span key={j} className="rounded bg-varn-accent/10 px-1.5 py-0.5 font-mono text-xs text-varn-accent">
                    {k}
                  </span>
                ))}
              </div>
            )}
          </td>
        </tr>
      ))}
    </LogFrame>
  );
}
