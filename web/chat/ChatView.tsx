// The chat screen: its title until the screen itself is built.
import { useTranslate } from "@/shell/useTranslate";

export function ChatView() {
  const { t } = useTranslate();
  return (
    <section className="p-6" data-vhx-screen="ChatView">
      <h1 className="text-xl font-semibold">{t("nav.chat")}</h1>
    </section>
  );
}
