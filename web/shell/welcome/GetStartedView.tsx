// The welcome screen after the first sign-in: its title until the screen itself is built.
import { useTranslate } from "@/shell/useTranslate";

export function GetStartedView() {
  const { t } = useTranslate();
  return (
    <section className="p-6" data-vhx-screen="GetStartedView">
      <h1 className="text-xl font-semibold">{t("getStarted.title")}</h1>
    </section>
  );
}
