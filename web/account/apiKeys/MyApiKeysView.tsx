// The user's own API keys: its title until the screen itself is built.
import { useTranslate } from "@/shell/useTranslate";

export function MyApiKeysView() {
  const { t } = useTranslate();
  return (
    <section className="p-6" data-vhx-screen="MyApiKeysView">
      <h1 className="text-xl font-semibold">{t("myApiKeys.title")}</h1>
    </section>
  );
}
