// The model distribution report: its title until the screen itself is built.
import { useTranslate } from "@/shell/useTranslate";

export function ModelsReportView() {
  const { t } = useTranslate();
  return (
    <section className="p-6" data-vhx-screen="ModelsReportView">
      <h1 className="text-xl font-semibold">{t("reports.models.viewTitle")}</h1>
    </section>
  );
}
