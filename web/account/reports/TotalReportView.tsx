// The usage report: its title until the screen itself is built.
import { useTranslate } from "@/shell/useTranslate";

export function TotalReportView() {
  const { t } = useTranslate();
  return (
    <section className="p-6" data-vhx-screen="TotalReportView">
      <h1 className="text-xl font-semibold">{t("reports.total.viewTitle")}</h1>
    </section>
  );
}
