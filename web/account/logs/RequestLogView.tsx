// The request log: its title until the screen itself is built.
import { useTranslate } from "@/shell/useTranslate";

export function RequestLogView() {
  const { t } = useTranslate();
  return (
    <section className="p-6" data-vhx-screen="RequestLogView">
      <h1 className="text-xl font-semibold">{t("logs.requests.viewTitle")}</h1>
    </section>
  );
}
