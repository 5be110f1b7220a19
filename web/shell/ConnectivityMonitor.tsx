// The offline box while the web API cannot be reached, and for 4 s after it comes back the
// reconnected box: fixed at the top centre of the window, above the content.
import { Wifi, WifiOff } from "lucide-react";
import { useConnectivity } from "@/lib/connectivity";
import { useTranslate } from "./useTranslate";

const BOX =
  "fixed top-3 left-1/2 z-[60] flex w-[calc(100%-2rem)] max-w-[28rem] -translate-x-1/2 items-start gap-3 rounded-lg border px-4 py-3 text-sm shadow-lg backdrop-blur";

export function ConnectivityMonitor() {
  const { t } = useTranslate();
  const { status, showReconnected } = useConnectivity();
  if (status === "offline")
    return (
      <div
        role="status"
        data-vhx-banner="offline"
        className={BOX + " border-varn-warning/40 bg-varn-warning/15 text-varn-light-text dark:text-varn-dark-text"}
      >
        <WifiOff className="mt-0.5 h-4 w-4 shrink-0 text-varn-warning" aria-hidden />
        <div>
          <div className="font-semibold" data-vhx-title>
            {t("offline.bannerTitle")}
          </div>
          <div className="text-xs text-varn-light-muted dark:text-varn-dark-muted">{t("offline.bannerSubtitle")}</div>
        </div>
      </div>
    );
  if (showReconnected && status === "online")
    return (
      <div
        role="status"
        data-vhx-banner="reconnected"
        className={BOX + " border-varn-success/40 bg-varn-success/15 text-varn-light-text dark:text-varn-dark-text"}
      >
        <Wifi className="mt-0.5 h-4 w-4 shrink-0 text-varn-success" aria-hidden />
        <div>
          <div className="font-semibold" data-vhx-title>
            {t("offline.reconnectedTitle")}
          </div>
          <div className="text-xs text-varn-light-muted dark:text-varn-dark-muted">
            {t("offline.reconnectedSubtitle")}
          </div>
        </div>
      </div>
    );
  return null;
}
