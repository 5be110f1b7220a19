// Refreshes of server figures: on focus, hourly or daily by the sync-frequency setting, and the
// title bar's manual refresh event within one window.
import { useEffect, useRef } from "react";

/** The settings store's sync frequency. */
export type SyncFrequency = "live" | "hourly" | "daily" | "manual";

const SPAN_MS: Record<Exclude<SyncFrequency, "manual">, number> = { live: 0, hourly: 3_600_000, daily: 86_400_000 };

export const MANUAL_REFRESH_EVENT = "vhx:manual-refresh";

/** Runs `callback` on window focus once the frequency's span has passed, and hourly or daily on a timer. */
export function useSyncFrequency(frequency: SyncFrequency, callback: () => void): void {
  const latest = useRef(callback);
  useEffect(() => {
    latest.current = callback;
  });
  useEffect(() => {
    if (frequency === "manual") return;
    const span = SPAN_MS[frequency];
    let lastRun = Date.now();
    const onFocus = () => {
      if (Date.now() - lastRun < span) return;
      lastRun = Date.now();
      latest.current();
    };
    window.addEventListener("focus", onFocus);
    // the timer's runs leave the focus rule's last run alone
    const timer = span > 0 ? setInterval(() => latest.current(), span) : null;
    return () => {
      window.removeEventListener("focus", onFocus);
      if (timer !== null) clearInterval(timer);
    };
  }, [frequency]);
}

export function dispatchManualRefresh(): void {
  window.dispatchEvent(new Event(MANUAL_REFRESH_EVENT));
}

export function useManualRefresh(callback: () => void): void {
  const latest = useRef(callback);
  useEffect(() => {
    latest.current = callback;
  });
  useEffect(() => {
    const on = () => latest.current();
    window.addEventListener(MANUAL_REFRESH_EVENT, on);
    return () => window.removeEventListener(MANUAL_REFRESH_EVENT, on);
  }, []);
}
