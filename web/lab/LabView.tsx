// The test lab: its title until the screen itself is built.
import { useTranslate } from "@/shell/useTranslate";

export function LabView() {
  const { t } = useTranslate();
  return (
    <section className="p-6" data-vhx-screen="LabView">
      <h1 className="text-xl font-semibold">{t("lab.title")}</h1>
    </section>
  );
}
