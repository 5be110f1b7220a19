// The desktop notification when the credit balance falls a level: each rise (ok → warn → critical →
// empty) is notified once, a fall that stays above "ok" is silent, and a return to "ok" re-arms it.
// The last notified level is kept in the settings store, so the record survives restarts.
import { useEffect } from "react";
import { errorText } from "@/lib/bridge";
import { useSettingsStore, type LowBalanceLevel } from "@/store/settingsStore";
import type { TranslationKey } from "@/shell/i18n/dictionary";
import { useTranslate } from "@/shell/useTranslate";

const RANK: Record<LowBalanceLevel, number> = { ok: 0, warn: 1, critical: 2, empty: 3 };

const TEXTS: Record<Exclude<LowBalanceLevel, "ok">, { title: TranslationKey; body: TranslationKey }> = {
  warn: { title: "notifications.toastWarnTitle", body: "notifications.toastWarnBody" },
  critical: { title: "notifications.toastCriticalTitle", body: "notifications.toastCriticalBody" },
  empty: { title: "notifications.toastEmptyTitle", body: "notifications.toastEmptyBody" },
};

/** Shows one desktop notification (the desktop's notification service under WebKitGTK); never throws. */
export async function lowBalanceToast(title: string, body: string): Promise<void> {
  try {
    if (typeof Notification === "undefined") {
      console.warn("[lowBalanceToast] Notification API not available");
      return;
    }
    let permission = Notification.permission;
    if (permission === "default") permission = await Notification.requestPermission();
    if (permission !== "granted") {
      console.warn("[lowBalanceToast] notification permission:", permission);
      return;
    }
    new Notification(title, { body, icon: "/icon.png" });
  } catch (e) {
    console.warn("[lowBalanceToast] OS notification failed:", errorText(e));
  }
}

/** Notifies each rise of the balance level once (see above); used by the application root. */
export function useLowBalanceToast(): void {
  const level = useSettingsStore((s) => s.lowBalanceLevel);
  const last = useSettingsStore((s) => s.lastToastedLowBalanceLevel);
  const { t } = useTranslate();

  useEffect(() => {
    if (!level) return;
    const store = useSettingsStore.getState();
    if (level === "ok") {
      if (last && last !== "ok") store.setLastToastedLowBalanceLevel("ok");
      return;
    }
    if (RANK[level] <= (last ? RANK[last] : -1)) return;
    // recorded at once: the notification itself is not waited for
    store.setLastToastedLowBalanceLevel(level);
    void lowBalanceToast(t(TEXTS[level].title), t(TEXTS[level].body));
    // the texts are read at the moment of the rise; a language change is no new rise
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [level, last]);
}
