// The quick-chat window: its title until the screen itself is built.
import { useTranslate } from "@/shell/useTranslate";

export function QuickChat() {
  const { t } = useTranslate();
  return (
    <section className="p-6" data-vhx-screen="QuickChat">
      <h1 className="text-xl font-semibold">{t("quickchat.title")}</h1>
    </section>
  );
}
