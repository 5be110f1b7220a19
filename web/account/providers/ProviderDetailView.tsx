// One provider's screen: its title until the screen itself is built.
import { useTranslate } from "@/shell/useTranslate";

export function ProviderDetailView() {
  const { t } = useTranslate();
  return (
    <section className="p-6" data-vhx-screen="ProviderDetailView">
      <h1 className="text-xl font-semibold">{t("providers.title")}</h1>
    </section>
  );
}
