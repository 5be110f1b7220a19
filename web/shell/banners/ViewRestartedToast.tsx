// The notice in a page that the program loaded again after the window's web process was lost:
// shown from the page's start until the user closes it, as nothing else tells why the window
// went blank for a moment and what was kept.
import { RotateCcw } from "lucide-react";
import { useState } from "react";
import { viewWasRestarted } from "@/lib/bridge";
import { useTranslate } from "@/shell/useTranslate";
import { Toast } from "./Toast";

export function ViewRestartedToast() {
  const { t } = useTranslate();
  const [shown, setShown] = useState(viewWasRestarted);

  if (!shown) return null;
  return (
    <Toast
      name="view-restarted"
      className="top-24 left-1/2 max-w-[28rem] -translate-x-1/2 border-varn-light-border dark:border-varn-dark-border"
      icon={<RotateCcw className="mt-0.5 h-4 w-4 shrink-0 text-varn-accent" aria-hidden />}
      closeLabel={t("common.close")}
      onClose={() => setShown(false)}
    >
      <div className="font-semibold" data-vhx-title>
        {t("common.viewRestartedTitle")}
      </div>
      <div className="text-xs text-varn-light-muted dark:text-varn-dark-muted">{t("common.viewRestartedBody")}</div>
    </Toast>
  );
}
