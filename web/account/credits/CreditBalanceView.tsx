// The credit balance screen: its title until the screen itself is built.
import { useTranslate } from "@/shell/useTranslate";

export function CreditBalanceView() {
  const { t } = useTranslate();
  return (
    <section className="p-6" data-vhx-screen="CreditBalanceView">
      <h1 className="text-xl font-semibold">{t("creditBalancePage.title")}</h1>
    </section>
  );
}
