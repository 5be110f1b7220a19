// The logs hub: its title until the screen itself is built.
import { useTranslate } from "@/shell/useTranslate";

export function LogsView() {
  const { t } = useTranslate();
  return (
    <section className="p-6" data-vhx-screen="LogsView">
      <h1 className="text-xl font-semibold">{t("logs.hubTitle")}</h1>
    </section>
  );
}
