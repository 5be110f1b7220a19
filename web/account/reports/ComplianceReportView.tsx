// The compliance export: its title until the screen itself is built.
import { useTranslate } from "@/shell/useTranslate";

export function ComplianceReportView() {
  const { t } = useTranslate();
  return (
    <section className="p-6" data-vhx-screen="ComplianceReportView">
      <h1 className="text-xl font-semibold">{t("reports.compliance.viewTitle")}</h1>
    </section>
  );
}
