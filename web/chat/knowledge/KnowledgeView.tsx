// The knowledge base: its title until the screen itself is built.
import { useTranslate } from "@/shell/useTranslate";

export function KnowledgeView() {
  const { t } = useTranslate();
  return (
    <section className="p-6" data-vhx-screen="KnowledgeView">
      <h1 className="text-xl font-semibold">{t("knowledge.title")}</h1>
    </section>
  );
}
