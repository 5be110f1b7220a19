// The dashboard: its title until the screen itself is built.
import { useTranslate } from "@/shell/useTranslate";

export function DashboardView() {
  const { t } = useTranslate();
  return (
    <section className="p-6" data-vhx-screen="DashboardView">
      <h1 className="text-xl font-semibold">{t("dashboard.title")}</h1>
    </section>
  );
}
