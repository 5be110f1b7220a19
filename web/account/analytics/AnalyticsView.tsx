// The token analytics screen: its title until the screen itself is built.
import { useTranslate } from "@/shell/useTranslate";

export function AnalyticsView() {
  const { t } = useTranslate();
  return (
    <section className="p-6" data-vhx-screen="AnalyticsView">
      <h1 className="text-xl font-semibold">{t("analytics.title")}</h1>
    </section>
  );
}
