// The audit log: sign-ins, sign-outs and exports recorded on this device, newest first.
import { listAuditEvents, type AuditEvent } from "@/lib/auditService";
import type { TranslationKey } from "@/shell/i18n/dictionary";
import { useTranslate } from "@/shell/useTranslate";
import { LogFrame, TimeCell } from "./LogFrame";
import { AUDIT_CSV } from "./logData";

export const CATEGORY_COLOURS: Record<string, string> = {
  auth: "text-varn-accent",
  export: "text-varn-success",
  settings: "text-varn-warning",
  data: "text-varn-light-text dark:text-varn-dark-text",
  security: "text-varn-danger",
};

export function AuditLogView() {
  const { t } = useTranslate();
  const label = (category: string) => {
    const key = "logs.audit.categories." + category;
    const text = t(key as TranslationKey);
    return text === key || text === "" ? category : text;
  };
  return (
    <LogFrame<AuditEvent>
      screen="AuditLogView"
      texts={{
        title: "logs.audit.viewTitle",
        intro: "logs.audit.intro",
        exportCsv: "logs.audit.exportCsv",
        empty: "logs.audit.empty",
      }}
      load={() => listAuditEvents(2000)}
      csv={AUDIT_CSV}
      rowKey={(e) => e.id}
      columns={[["logs.audit.timestamp"], ["logs.audit.category"], ["logs.audit.action"], ["logs.audit.details"]]}
    >
      {(e) => (
        <>
          <TimeCell ts={e.ts} seconds />
          <td className={"px-3 py-2 " + (CATEGORY_COLOURS[e.category] ?? "")} data-category={e.category}>
            {label(e.category)}
          </td>
          <td className="px-3 py-2 font-mono text-xs">{e.action}</td>
          <td className="px-3 py-2 text-xs text-varn-light-muted dark:text-varn-dark-muted">{e.details || "—"}</td>
        </>
      )}
    </LogFrame>
  );
}
