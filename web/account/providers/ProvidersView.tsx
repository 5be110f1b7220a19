// The providers screen: its title until the screen itself is built.
import { useTranslate } from "@/shell/useTranslate";

export function ProvidersView() {
  const { t } = useTranslate();
  return (
    <section className="p-6" data-vhx-screen="ProvidersView">
      <h1 className="text-xl font-semibold">{t("providers.title")}</h1>
    </section>
  );
}
