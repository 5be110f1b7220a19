// The settings screen: its title until the screen itself is built.
import { useTranslate } from "@/shell/useTranslate";

export function SettingsView() {
  const { t } = useTranslate();
  return (
    <section className="p-6" data-vhx-screen="SettingsView">
      <h1 className="text-xl font-semibold">{t("settings.title")}</h1>
    </section>
  );
}
