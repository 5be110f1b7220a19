import { useEffect, useRef, useState } from "react";
import build from "../../native/config/build.json";
import { bootstrapApiSettings, installApiSettingsFocusSync } from "@/lib/apiSettingsSync";
import {
  isAuthenticated,
  login,
  startSilentRenewTimer,
  stopSilentRenewTimer,
  syncUserIdFromIdToken,
} from "@/lib/authService";
import { errorText } from "@/lib/bridge";
import { getDb } from "@/lib/db";
import { startOutboxWorker } from "@/lib/outbox";
import { hydrateSecretsFromKeychain, useSettingsStore } from "@/store/settingsStore";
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

// What a signed-in window does once: renewal, the local data's owner, provider keys, the account
// settings.
async function afterSignIn(): Promise<void> {
  startSilentRenewTimer();
  await syncUserIdFromIdToken();
  useSettingsStore.getState().setConnectedToTolmar(true);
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
    try {
      startOutboxWorker();
    } catch (e) {
      console.warn("[App] outbox worker failed to start:", errorText(e));
    }
    void signInSequence().then(setSignedIn);
    const stopFocusSync = installApiSettingsFocusSync();
    return () => {
      stopSilentRenewTimer();
      stopFocusSync();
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
    <main className="placeholder" data-vhx-drag-region>
      <h1>{build.productName}</h1>
      {signedIn === false && (
        <button type="button" onClick={() => void onSignIn()}>
          {t("onboarding.cta")}
        </button>
      )}
    </main>
  );
}
