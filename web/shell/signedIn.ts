// What a signed-in window does once: renewal, the local data's owner, the connected flag and the
// welcome-back notice, the gateway key, the rate, the profile (tried again when it fails), the
// provider keys and a forced pull of the account settings.
import {
  fetchProfile,
  fetchVarnKey,
  isAuthenticated,
  startSilentRenewTimer,
  syncUserIdFromIdToken,
} from "@/lib/authService";
import { bootstrapApiSettings } from "@/lib/apiSettingsSync";
import { errorText } from "@/lib/bridge";
import { fetchExchangeRates } from "@/lib/exchangeRates";
import { syncProviderKeysFromKQ1 } from "@/lib/providerKeys";
import { useSettingsStore } from "@/store/settingsStore";

/** The profile's figures and preferences into the settings store; false when there is none. */
export async function applyProfile(language: string, currency: string): Promise<boolean> {
  let p;
  try {
    p = await fetchProfile();
  } catch {
    return false;
  }
  if (!p) return false;
  const s = useSettingsStore.getState();
  s.setCreditBalance(p.creditBalance);
  if (p.usdToNokRate !== undefined && p.usdToNokRate !== null) s.setUsdToNokRate(p.usdToNokRate);
  if (p.email) s.setUserEmail(p.email);
  if (p.name) s.setUserName(p.name);
  if ((p.preferredLanguage === "en" || p.preferredLanguage === "nb") && p.preferredLanguage !== language)
    s.setLanguage(p.preferredLanguage);
  if (p.preferredCurrency && p.preferredCurrency !== currency) s.setCurrency(p.preferredCurrency);
  s.setAgentStatus(p.isAgent ?? false, p.ownAgentCode ?? null, p.agentApplicationStatus ?? "none");
  s.setEnterpriseDiscount(
    p.enterpriseDiscountPct ?? null,
    p.enterpriseDiscountReason ?? null,
    p.enterpriseDiscountSetAt ?? null,
  );
  s.setFirstPurchaseAt(p.firstPurchaseAt ?? null);
  if ("lowBalanceLevel" in p) s.setLowBalanceLevel(p.lowBalanceLevel ?? null);
  return true;
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

// A failed profile is tried again after 2 s and then 5 s, unless the user has signed out meanwhile.
async function retryProfile(language: string, currency: string): Promise<void> {
  for (const wait of [2_000, 5_000]) {
    await sleep(wait);
    if (!(await isAuthenticated().catch(() => false))) return;
    if (await applyProfile(language, currency)) return;
  }
}

/**
 * The signed-in steps; `language` and `currency` are the values read before them (a profile's
 * preference replaces them only when it differs). Throws only what no step handles itself.
 */
export async function signedInSteps(language: string, currency: string): Promise<void> {
  startSilentRenewTimer();
  await syncUserIdFromIdToken().catch(() => undefined);
  const settings = useSettingsStore.getState();
  settings.setConnectedToTolmar(true);
  settings.setWelcomeBackPending(true);
  if (!useSettingsStore.getState().varnApiKey) {
    try {
      const key = await fetchVarnKey();
      if (key) useSettingsStore.getState().setVarnApiKey(key);
    } catch {
      // the chat asks for the key again when it needs one
    }
  }
  await fetchExchangeRates().catch(() => undefined);
  if (!(await applyProfile(language, currency))) void retryProfile(language, currency);
  void syncProviderKeysFromKQ1().catch((e: unknown) => console.warn("[App] provider-key sync failed:", errorText(e)));
  try {
    await bootstrapApiSettings(true);
  } catch (e) {
    console.warn("[App] apiSettings bootstrap skipped:", errorText(e));
  }
}
