// The ORVEK savings report: its title until the screen itself is built.
import { useTranslate } from "@/shell/useTranslate";

export function OrvekReportView() {
  const { t } = useTranslate();
  return (
    <section className="p-6" data-vhx-screen="OrvekReportView">
      <h1 className="text-xl font-semibold">{t("reports.orvek.viewTitle")}</h1>
    </section>
  );
}
