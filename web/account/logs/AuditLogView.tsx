// The audit log: sign-ins, sign-outs and exports recorded on this device, newest first.
import { listAuditEvents } from "@/lib/auditService";
import type { TranslationKey } from "@/shell/i18n/dictionary";
import { useTranslate } from "@/shell/useTranslate";
import { exportCsv } from "./exportCsv";
import { LogFrame, logTime } from "./LogFrame";
import { AUDIT_CSV } from "./logData";
import { useLogRows } from "./useLogRows";

export const CATEGORY_COLOURS: Record<string, string> = {
  auth: "text-varn-accent",
  export: "text-varn-success",
  settings: "text-varn-warning",
  data: "text-varn-light-text dark:text-varn-dark-text",
  security: "text-varn-danger",
};

export function AuditLogView() {
  const { t, language } = useTranslate();
  const { rows, loading, error, setError } = useLogRows(() => listAuditEvents(2000));
  const label = (category: string) => {
    const key = "logs.audit.categories." + category;
    const text = t(key as TranslationKey);
    return text === key || text === "" ? category : text;
  };
  const onExport = async () => {
    const failed = await exportCsv({ ...AUDIT_CSV, rows: rows.map(AUDIT_CSV.line) });
    if (failed) setError(failed);
  };
  return (
    <LogFrame
      screen="AuditLogView"
      title={t("logs.audit.viewTitle")}
      intro={t("logs.audit.intro")}
      exportText={t("logs.audit.exportCsv")}
      emptyText={t("logs.audit.empty")}
      loading={loading}
      error={error}
      rowCount={rows.length}
      onExport={() => void onExport()}
      head={
        <tr>
          <th className="px-3 py-2 text-left">{t("logs.audit.timestamp")}</th>
          <th className="px-3 py-2 text-left">{t("logs.audit.category")}</th>
          <th className="px-3 py-2 text-left">{t("logs.audit.action")}</th>
          <th className="px-3 py-2 text-left">{t("logs.audit.details")}</th>
        </tr>
      }
    >
      {rows.map((e) => (
        <tr key={e.id}>
          <td className="px-3 py-2 font-mono text-xs text-varn-light-muted dark:text-varn-dark-muted">
            {logTime(e.ts, language, true)}
          </td>
          <td className={"px-3 py-2 " + (CATEGORY_COLOURS[e.category] ?? "")} data-category={e.category}>
            {label(e.category)}
          </td>
          <td className="px-3 py-2 font-mono text-xs">{e.action}</td>
          <td className="px-3 py-2 text-xs text-varn-light-muted dark:text-varn-dark-muted">{e.details || "—"}</td>
        </tr>
      ))}
    </LogFrame>
  );
}
