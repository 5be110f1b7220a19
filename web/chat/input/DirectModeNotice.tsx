// The notice shown in direct mode (own key, no proxy): what the user does without, and a button
// that switches to the gateway.
import { AlertTriangle } from "lucide-react";
import { useTranslate } from "@/shell/useTranslate";
import { useSettingsStore } from "@/store/settingsStore";

export function DirectModeNotice() {
  const { t } = useTranslate();
  const direct = useSettingsStore((s) => s.apiMode === "own-key" && !s.useProxy);
  if (!direct) return null;
  return (
    <div
      data-testid="direct-mode-notice"
      className="mx-3 mb-2 flex items-start gap-2 rounded-lg border border-amber-300 bg-amber-50 px-3 py-2 text-xs text-amber-900 dark:border-amber-700 dark:bg-amber-900/20 dark:text-amber-200"
    >
      <AlertTriangle size={14} className="mt-0.5 shrink-0" />
      <span className="flex-1">{t("chat.directModeNotice")}</span>
      <button
        type="button"
        onClick={() => useSettingsStore.getState().setUseProxy(true)}
        className="shrink-0 rounded-md bg-varn-accent px-2 py-1 font-medium text-white"
      >
        {t("chat.directModeSwitchCta")}
      </button>
    </div>
  );
}
