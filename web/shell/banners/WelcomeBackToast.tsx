// The greeting when a start finds a valid sign-in: name and balance, for 4 s.
import { useEffect } from "react";
import { useCurrency } from "@/lib/currency";
import { useTranslate } from "@/shell/useTranslate";
import { useSettingsStore } from "@/store/settingsStore";
import { CloseButton } from "./Toast";

const SHOW_MS = 4_000;

/** The name to greet: the user's name, else the e-mail address before its at sign, else none. */
export function greetingName(userName: string, userEmail: string): string {
  const name = userName.trim();
  if (name) return name;
  const at = userEmail.indexOf("@");
  return (at >= 0 ? userEmail.slice(0, at) : userEmail).trim();
}

export function WelcomeBackToast() {
  const { t } = useTranslate();
  const pending = useSettingsStore((s) => s.welcomeBackPending);
  const userName = useSettingsStore((s) => s.userName);
  const userEmail = useSettingsStore((s) => s.userEmail);
  const balance = useSettingsStore((s) => s.creditBalance);
  const { formatCostPrecise } = useCurrency();

  useEffect(() => {
    if (!pending) return;
    const timer = setTimeout(() => useSettingsStore.getState().setWelcomeBackPending(false), SHOW_MS);
    return () => clearTimeout(timer);
  }, [pending]);

  if (!pending) return null;
  const name = greetingName(userName, userEmail);
  const close = () => useSettingsStore.getState().setWelcomeBackPending(false);
  return (
    <div
      role="status"
      aria-live="polite"
      data-vhx-toast="welcome-back"
      className="fixed right-4 bottom-4 z-40 flex items-start gap-3 rounded-lg border border-varn-light-border bg-varn-light-surface px-4 py-3 shadow-lg dark:border-varn-dark-border dark:bg-varn-dark-surface"
    >
      <span className="text-xl" aria-hidden>
        👋
      </span>
      <div className="text-sm">
        <div className="font-semibold">
          {name ? t("welcome.backWithName").replace("{name}", name) : t("welcome.back")}
        </div>
        <div className="font-mono text-xs text-varn-light-muted dark:text-varn-dark-muted">
          {t("welcome.balance").replace("{amount}", formatCostPrecise(balance))}
        </div>
      </div>
      <CloseButton label={t("welcome.dismiss")} onClick={close} />
    </div>
  );
}
