// The climate report: its title until the screen itself is built.
import { useTranslate } from "@/shell/useTranslate";

export function KlimaReportView() {
  const { t } = useTranslate();
  return (
    <section className="p-6" data-vhx-screen="KlimaReportView">
      <h1 className="text-xl font-semibold">{t("reports.klima.viewTitle")}</h1>
    </section>
  );
}
