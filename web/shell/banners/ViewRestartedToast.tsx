// The notice in a page that the program loaded again after the window's web process was lost:
// shown from the page's start until the user closes it, as nothing else tells why the window
// went blank for a moment and what was kept.
import { RotateCcw, X } from "lucide-react";
import { useState } from "react";
import { viewWasRestarted } from "@/lib/bridge";
import { useTranslate } from "@/shell/useTranslate";

export function ViewRestartedToast() {
  const { t } = useTranslate();
  const [shown, setShown] = useState(viewWasRestarted);

  if (!shown) return null;
  return (
    <div
      role="status"
      aria-live="polite"
      data-vhx-toast="view-restarted"
      className="fixed top-24 left-1/2 z-[60] flex w-[calc(100%-2rem)] max-w-[28rem] -translate-x-1/2 items-start gap-3 rounded-lg border border-varn-light-border bg-varn-light-surface px-4 py-3 text-sm shadow-lg dark:border-varn-dark-border dark:bg-varn-dark-surface"
    >
      <RotateCcw className="mt-0.5 h-4 w-4 shrink-0 text-varn-accent" aria-hidden />
      <div className="min-w-0 flex-1">
        <div className="font-semibold" data-vhx-title>
          {t("common.viewRestartedTitle")}
        </div>
        <div className="text-xs text-varn-light-muted dark:text-varn-dark-muted">{t("common.viewRestartedBody")}</div>
      </div>
      <button
        type="button"
        onClick={() => setShown(false)}
        aria-label={t("common.close")}
        title={t("common.close")}
        className="rounded p-1 text-varn-light-muted hover:text-varn-accent dark:text-varn-dark-muted"
      >
        <X className="h-4 w-4" aria-hidden />
      </button>
    </div>
  );
}
