// Silent renewal: every minute, the tokens are refreshed when the access token ends within two
// minutes; failures thin out the ticks, and the fifth in a row gives up.
import { errorText } from "../bridge";
import { useSettingsStore } from "@/store/settingsStore";
import { EXPIRES_AT_KEY, refreshTokens } from "./tokens";

const RENEW_INTERVAL_MS = 60_000;
const RENEW_WINDOW_MS = 120_000;
const RENEW_GIVE_UP = 5;

let renewTimer: ReturnType<typeof setInterval> | null = null;
let renewFailures = 0;

async function renewTick(): Promise<void> {
  const raw = localStorage.getItem(EXPIRES_AT_KEY);
  const expiresAt = raw === null || raw.trim() === "" ? NaN : Number(raw);
  if (!Number.isFinite(expiresAt)) return;
  if (renewFailures > 0) {
    const skip = 1 - 1 / 2 ** Math.min(renewFailures, 5);
    if (Math.random() < skip) return;
  }
  if (Date.now() < expiresAt - RENEW_WINDOW_MS) return;
  try {
    await refreshTokens({ ifExpiresWithinMs: RENEW_WINDOW_MS });
    console.debug("[auth] silent renew OK");
    renewFailures = 0;
  } catch (e) {
    renewFailures++;
    console.error("[auth] silent renew failed (attempt " + renewFailures + "):", errorText(e));
    if (renewFailures >= RENEW_GIVE_UP) {
      console.error("[auth] silent renew giving up — user must re-authenticate");
      stopSilentRenewTimer();
      try {
        useSettingsStore.getState().setSessionWarning(true);
      } catch (err) {
        console.warn("[auth] surface sessionWarning failed:", errorText(err));
      }
    }
  }
}

/** Starts the window's renewal timer (every 60 s) unless it runs. */
export function startSilentRenewTimer(): void {
  if (renewTimer !== null) return;
  renewFailures = 0;
  renewTimer = setInterval(() => void renewTick(), RENEW_INTERVAL_MS);
}

export function stopSilentRenewTimer(): void {
  if (renewTimer === null) return;
  clearInterval(renewTimer);
  renewTimer = null;
}
