// The recall log: its title until the screen itself is built.
import { useTranslate } from "@/shell/useTranslate";

export function RecallLogView() {
  const { t } = useTranslate();
  return (
    <section className="p-6" data-vhx-screen="RecallLogView">
      <h1 className="text-xl font-semibold">{t("logs.recall.viewTitle")}</h1>
    </section>
  );
}
