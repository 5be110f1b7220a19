// The strip while the gateway's rate limit holds: the seconds left, counted down each second. The
// record is persisted, so a restart within the wait shows the time still left.
import { AlertTriangle, X } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslate } from "@/shell/useTranslate";
import { useSettingsStore, type RateLimitInfo } from "@/store/settingsStore";

const TICK_MS = 1_000;

/**
 * Whole seconds left of the wait at `now`. A clock set back before `setAt` would make the wait
 * longer than the gateway asked for: it never exceeds `retryAfterSec`.
 */
export function rateLimitRemaining(info: RateLimitInfo, now: number): number {
  const left = Math.ceil(info.retryAfterSec - (now - info.setAt) / 1000);
  return Math.min(Math.max(0, left), Math.max(0, Math.ceil(info.retryAfterSec)));
}

export function RateLimitBanner() {
  const { t } = useTranslate();
  const info = useSettingsStore((s) => s.rateLimitInfo);
  const [remaining, setRemaining] = useState(() => (info ? rateLimitRemaining(info, Date.now()) : 0));

  useEffect(() => {
    if (!info) return;
    const tick = () => {
      const left = rateLimitRemaining(info, Date.now());
      setRemaining(left);
      if (left <= 0) useSettingsStore.getState().setRateLimitInfo(null);
    };
    tick();
    const timer = setInterval(tick, TICK_MS);
    return () => clearInterval(timer);
  }, [info]);

  if (!info || remaining <= 0) return null;
  return (
    <div
      role="alert"
      data-vhx-banner="rate-limit"
      className="flex items-center gap-3 border-b border-varn-warning/30 bg-varn-warning/10 px-4 py-2 text-sm"
    >
      <AlertTriangle className="h-4 w-4 shrink-0 text-varn-warning" aria-hidden />
      <div className="min-w-0 flex-1">
        <span className="font-semibold">{t("rateLimit.title")}</span>{" "}
        <span>{t("rateLimit.body").replace("{seconds}", String(remaining))}</span>
        {info.limit !== undefined && (
          <span className="ml-2 text-xs text-varn-light-muted dark:text-varn-dark-muted">
            {t("rateLimit.tierInfo").replace("{limit}", String(info.limit))}
          </span>
        )}
      </div>
      <button
        type="button"
        onClick={() => useSettingsStore.getState().setRateLimitInfo(null)}
        aria-label={t("common.close")}
        className="rounded p-1 text-varn-light-muted hover:text-varn-warning dark:text-varn-dark-muted"
      >
        <X className="h-4 w-4" aria-hidden />
      </button>
    </div>
  );
}
