// The audit log: its title until the screen itself is built.
import { useTranslate } from "@/shell/useTranslate";

export function AuditLogView() {
  const { t } = useTranslate();
  return (
    <section className="p-6" data-vhx-screen="AuditLogView">
      <h1 className="text-xl font-semibold">{t("logs.audit.viewTitle")}</h1>
    </section>
  );
}
