// The help screen: its title until the screen itself is built.
import { useTranslate } from "@/shell/useTranslate";

export function HelpView() {
  const { t } = useTranslate();
  return (
    <section className="p-6" data-vhx-screen="HelpView">
      <h1 className="text-xl font-semibold">{t("help.title")}</h1>
    </section>
  );
}
