// The profile screen: its title until the screen itself is built.
import { useTranslate } from "@/shell/useTranslate";

export function ProfileView() {
  const { t } = useTranslate();
  return (
    <section className="p-6" data-vhx-screen="ProfileView">
      <h1 className="text-xl font-semibold">{t("profile.title")}</h1>
    </section>
  );
}
