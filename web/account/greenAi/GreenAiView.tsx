// The green AI screen: its title until the screen itself is built.
import { useTranslate } from "@/shell/useTranslate";

export function GreenAiView() {
  const { t } = useTranslate();
  return (
    <section className="p-6" data-vhx-screen="GreenAiView">
      <h1 className="text-xl font-semibold">{t("greenAi.title")}</h1>
    </section>
  );
}
