// The demo messages: its title until the screen itself is built.
import { useTranslate } from "@/shell/useTranslate";

export function DemoMessagesView() {
  const { t } = useTranslate();
  return (
    <section className="p-6" data-vhx-screen="DemoMessagesView">
      <h1 className="text-xl font-semibold">{t("demoMessages.title")}</h1>
    </section>
  );
}
