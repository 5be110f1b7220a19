// The confirmation before logging out, as a modal over the whole window.
import { LogOut, X } from "lucide-react";
import { usePerformLogout } from "@/lib/authService";
import { useModalDialog } from "@/shell/dialog/useModalDialog";
import { useTranslate } from "@/shell/useTranslate";
import { useSettingsStore } from "@/store/settingsStore";

const close = () => useSettingsStore.getState().setShowLogoutConfirm(false);

export function LogoutConfirm() {
  const { t } = useTranslate();
  const open = useSettingsStore((s) => s.showLogoutConfirm);
  const performLogout = usePerformLogout();

  const dialog = useModalDialog(open, { onEscape: close });

  if (!open) return null;
  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 backdrop-blur-sm"
      data-vhx-dialog="logout"
      onClick={(e) => {
        if (e.target === e.currentTarget) close();
      }}
    >
      <div
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-labelledby="vhx-logout-title"
        aria-describedby="vhx-logout-body"
        className="relative w-full max-w-sm rounded-xl border border-varn-light-border bg-varn-light-bg p-6 shadow-2xl dark:border-varn-dark-border dark:bg-varn-dark-surface"
      >
        <button
          type="button"
          onClick={close}
          aria-label={t("common.close")}
          className="absolute top-3 right-3 rounded p-1 text-varn-light-muted hover:text-varn-accent dark:text-varn-dark-muted"
        >
          <X className="h-4 w-4" aria-hidden />
        </button>
        <div className="mx-auto mb-4 flex h-12 w-12 items-center justify-center rounded-full bg-varn-danger/15">
          <LogOut className="h-6 w-6 text-varn-danger" aria-hidden />
        </div>
        <h2 id="vhx-logout-title" className="mb-2 text-center text-lg font-semibold">
          {t("logoutConfirm.title")}
        </h2>
        <p id="vhx-logout-body" className="mb-6 text-center text-sm text-varn-light-muted dark:text-varn-dark-muted">
          {t("logoutConfirm.body")}
        </p>
        <div className="flex gap-3">
          <button
            type="button"
            data-vhx-autofocus
            onClick={close}
            className="flex-1 rounded-lg border border-varn-light-border px-4 py-2 text-sm hover:bg-varn-accent/10 dark:border-varn-dark-border"
          >
            {t("logoutConfirm.cancel")}
          </button>
          <button
            type="button"
            onClick={() => void performLogout()}
            className="flex-1 rounded-lg bg-varn-danger px-4 py-2 text-sm font-semibold text-white hover:opacity-90"
          >
            {t("logoutConfirm.confirm")}
          </button>
        </div>
      </div>
    </div>
  );
}
