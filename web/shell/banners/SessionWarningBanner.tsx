// The strip shown when the session could no longer be renewed: sign in again, or dismiss it.
import { AlertTriangle, X } from "lucide-react";
import { useRequestLogout } from "@/lib/authService";
import { useTranslate } from "@/shell/useTranslate";
import { useSettingsStore } from "@/store/settingsStore";

export function SessionWarningBanner() {
  const { t } = useTranslate();
  const warning = useSettingsStore((s) => s.sessionWarning);
  const requestLogout = useRequestLogout();
  if (!warning) return null;
  return (
    <div
      role="alert"
      data-vhx-banner="session-warning"
      className="flex items-center gap-3 border-b border-varn-warning/30 bg-varn-warning/10 px-4 py-2 text-sm"
    >
      <AlertTriangle className="h-4 w-4 shrink-0 text-varn-warning" aria-hidden />
      <span className="min-w-0 flex-1">{t("sessionWarning.body")}</span>
      <button
        type="button"
        onClick={requestLogout}
        className="rounded-md bg-varn-warning px-3 py-1 text-xs font-semibold text-varn-dark-bg hover:opacity-90"
      >
        {t("sessionWarning.signInAgain")}
      </button>
      <button
        type="button"
        onClick={() => useSettingsStore.getState().setSessionWarning(false)}
        aria-label={t("sessionWarning.dismiss")}
        title={t("sessionWarning.dismiss")}
        className="rounded p-1 text-varn-light-muted hover:text-varn-warning dark:text-varn-dark-muted"
      >
        <X className="h-4 w-4" aria-hidden />
      </button>
    </div>
  );
}
