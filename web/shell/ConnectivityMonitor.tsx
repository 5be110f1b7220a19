// The offline box while the web API cannot be reached, and for 4 s after it comes back the
// reconnected box. Their final look is the banners'; until then plain status boxes.
import { useConnectivity } from "@/lib/connectivity";
import { useTranslate } from "./useTranslate";

export function ConnectivityMonitor() {
  const { t } = useTranslate();
  const { status, showReconnected } = useConnectivity();
  if (status === "offline")
    return (
      <div role="status" className="vhx-banner vhx-offline" data-vhx-banner="offline">
        {t("offline.bannerTitle")}
      </div>
    );
  if (showReconnected)
    return (
      <div role="status" className="vhx-banner vhx-reconnected" data-vhx-banner="reconnected">
        {t("offline.reconnectedTitle")}
      </div>
    );
  return null;
}
