import { useEffect, useRef, useState } from "react";
import build from "../../native/config/build.json";
import { bootstrapApiSettings, installApiSettingsFocusSync } from "@/lib/apiSettingsSync";
import {
  fetchProfile,
  fetchVarnKey,
  isAuthenticated,
  login,
  startSilentRenewTimer,
  stopSilentRenewTimer,
  syncUserIdFromIdToken,
} from "@/lib/authService";
import { errorText } from "@/lib/bridge";
import { startCatalogVersionPolling, stopCatalogVersionPolling } from "@/lib/catalogVersionPoller";
import { getDb } from "@/lib/db";
import { bootstrapDesignTokens, installDesignTokensFocusSync } from "@/lib/designTokens";
import { fetchExchangeRates } from "@/lib/exchangeRates";
import { startOutboxWorker } from "@/lib/outbox";
import { useModelStore } from "@/store/modelStore";
import { hydrateSecretsFromKeychain, useSettingsStore } from "@/store/settingsStore";
import { ConnectivityMonitor } from "./ConnectivityMonitor";
import { useTranslate } from "./useTranslate";

// The window's first use of the database opens it (schema, migrations, retention, seeds).
async function openDatabase(): Promise<void> {
  performance.mark("vhx:db-open-start");
  try {
    await getDb();
    performance.measure("vhx:db-open", "vhx:db-open-start");
  } catch (e) {
    console.warn("[App] opening the local database failed:", errorText(e));
  }
}

// The model lists: the cached table and the catalog, the preferences, the allowed models.
async function loadModelStore(): Promise<void> {
  try {
    const models = useModelStore.getState();
    await models.loadModels();
    await models.loadPreferences();
    await models.loadAllowedModels();
  } catch (e) {
    console.warn("[App] modelStore bootstrap failed:", errorText(e));
  }
}

// The profile's figures and preferences go into the settings store; false when there is none.
async function applyProfile(language: string, currency: string): Promise<boolean> {
  let p;
  try {
    p = await fetchProfile();
  } catch {
    return false;
  }
  if (!p) return false;
  const s = useSettingsStore.getState();
  s.setCreditBalance(p.creditBalance);
  if (p.usdToNokRate !== undefined) s.setUsdToNokRate(p.usdToNokRate);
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
  if ("lowBalanceLevel" in p) s.setLowBalanceLevel(p.lowBalanceLevel);
  return true;
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

// A failed profile is tried again after 2 s and then 5 s, unless the user has signed out.
async function retryProfile(language: string, currency: string): Promise<void> {
  for (const wait of [2_000, 5_000]) {
    await sleep(wait);
    if (!(await isAuthenticated().catch(() => false))) return;
    if (await applyProfile(language, currency)) return;
  }
}

// What a signed-in window does once: renewal, the local data's owner, the gateway key, the rate,
// the profile, provider keys, the account settings.
async function afterSignIn(): Promise<void> {
  const { language, currency } = useSettingsStore.getState();
  startSilentRenewTimer();
  await syncUserIdFromIdToken();
  useSettingsStore.getState().setConnectedToTolmar(true);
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
  void useSettingsStore
    .getState()
    .syncProviderKeysFromKQ1()
    .catch((e) => console.warn("[App] provider-key sync failed:", errorText(e)));
  try {
    await bootstrapApiSettings(true);
  } catch (e) {
    console.warn("[App] apiSettings bootstrap skipped:", errorText(e));
  }
}

async function signInSequence(): Promise<boolean> {
  try {
    await hydrateSecretsFromKeychain();
  } catch (e) {
    console.warn("[App] Startup sync skipped:", errorText(e));
  }
  try {
    if (!(await isAuthenticated())) return false;
    await afterSignIn();
    return true;
  } catch (e) {
    console.warn("[App] auth bootstrap skipped:", errorText(e));
    return false;
  }
}

export function App() {
  const { t } = useTranslate();
  const [signedIn, setSignedIn] = useState<boolean | null>(null);
  const signingIn = useRef(false);

  useEffect(() => {
    void openDatabase();
    void loadModelStore();
    try {
      startOutboxWorker();
    } catch (e) {
      console.warn("[App] outbox worker failed to start:", errorText(e));
    }
    void signInSequence().then(setSignedIn);
    const stopFocusSync = installApiSettingsFocusSync();
    void bootstrapDesignTokens();
    const stopTokenSync = installDesignTokensFocusSync();
    startCatalogVersionPolling();
    return () => {
      stopSilentRenewTimer();
      stopCatalogVersionPolling();
      stopFocusSync();
      stopTokenSync();
    };
  }, []);

  const onSignIn = async () => {
    if (signingIn.current) return;
    signingIn.current = true;
    try {
      await login();
      await afterSignIn();
      setSignedIn(true);
    } catch (e) {
      console.warn("[App] sign-in failed:", errorText(e));
    } finally {
      signingIn.current = false;
    }
  };

  return (
    <>
      {signedIn !== null && <ConnectivityMonitor />}
      <main className="placeholder" data-vhx-drag-region>
        <h1>{build.productName}</h1>
        {signedIn === false && (
          <button type="button" onClick={() => void onSignIn()}>
            {t("onboarding.cta")}
          </button>
        )}
      </main>
    </>
  );
}
