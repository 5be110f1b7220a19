// The reports hub: its title until the screen itself is built.
import { useTranslate } from "@/shell/useTranslate";

export function ReportsView() {
  const { t } = useTranslate();
  return (
    <section className="p-6" data-vhx-screen="ReportsView">
      <h1 className="text-xl font-semibold">{t("reports.hubTitle")}</h1>
    </section>
  );
}
